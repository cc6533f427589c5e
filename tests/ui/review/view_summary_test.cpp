// The view state and the footer with fake set cards: which sets each tab
// and view lists and in what order, the tab switch, collapse and review,
// the toggles; and what the footer counts, says and enables across tabs,
// slots, sets never built, receipts, hard links and pending checks.

#include "render_fakes.h"

#include "core/member_key.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/labels.h"
#include "ui/kit/work_controls.h"
#include "ui/results/blocked_note.h"
#include "ui/review/footer_bar.h"
#include "ui/review/summary.h"
#include "ui/review/view.h"
#include "ui/review/view_host.h"
#include "ui/services/ui_state.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// Photos differ just by path, size and mtime, the values the sort orders and keep rules under test
// depend on; the 10 by 10 dimensions are fixed.
PhotoPtr rec(const QString& path, std::int64_t size = 100, double mtime = 1.0) {
    return plx_models::make_photo({.path = path, .size = size, .width = 10, .height = 10, .mtime = mtime});
}

// Three files of equal size in one folder. With a label the set is a related one, and the label
// decides which tab lists it; without one it is a plain duplicate set. One file is kept, so a
// default trio has two extras and 200 B to free.
PhotoSet trio(const QString& dir, const QString& label = {}, std::int64_t size = 100) {
    PhotoList m{rec(dir + "/a.jpg", size), rec(dir + "/b.jpg", size), rec(dir + "/c.jpg", size)};
    return label.isEmpty() ? PhotoSet::plain(std::move(m)) : PhotoSet::related(std::move(m), label);
}

// Runs the event loop for `ms`.
void wait_ms(int ms) {
    // Used where a test must show that nothing happens: it lets the whole time pass instead of
    // stopping at a condition.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Waits until `done` holds, at most a few seconds: a timer fires late on a busy machine.
template <class Done>
void wait_for(Done done) {
    // Returns without a word when the time runs out, so callers check the condition again
    // afterwards.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Stands in for both hosts at once: the view controller and the footer's summary call into the
// same object. Most calls are recorded in counters or fields, and the settings that a test changes
// by hand are read back through the getters.
class FakeViewHost final : public ViewHost, public FooterHost {
public:
    int _sort_index() const override { return sort; }
    void _set_result_tab_index(int index) override { tab_index = index; }
    void _set_back_visible(bool on) override { back = on; }
    void _rerender_preserving_marks(bool) override {
        // Counted even when no hook is set, so a test can tell a requested re-render from one that
        // was carried out.
        ++rerenders;
        if (rerender) rerender();
    }
    void _restate_dup_hero() override {}
    void _exit_review_view() override { ++exits; }
    void _apply_group_view() override { ++group_views; }
    bool _save_settings_now() override {
        ++saves;
        return true;
    }
    void _set_review_text(const QString& text) override { review = text; }
    std::optional<QString> _show_filter_key() const override { return show; }
    void _nav_highlight(SetCardView* card) override { highlighted = card; }

    FooterBar* _footer() override { return &bar; }
    bool _deep_refine_pending() const override { return deep_pending; }
    bool _can_undo() const override { return can_undo; }
    std::optional<QString> _active_chip_key() const override { return std::nullopt; }
    int _protected_count() const override { return 0; }
    void _after_summary() override { ++after; }
    void _repaint_scan_chrome() override {}
    void delete_selected(const std::vector<InfoRef>*, bool, bool) override { ++deletes; }
    std::optional<ActionChoice> _choose_action(const std::vector<InfoRef>& cards, const QString&) override {
        // Records how many cards it was offered and then answers with no choice, as if the user
        // had cancelled.
        chooser_cards = int(cards.size());
        return std::nullopt;
    }
    void _set_move_destination(const QString&) override {}
    void _save_out(const std::vector<InfoRef>&, const QString&, const QString&) override {}
    void undo_last() override {}
    void _show_history() override {}

    FooterBar bar;
    // `tab_index` starts at -2 because -1 is a real answer, meaning that no tab is highlighted. A
    // test can thus tell that value from a call that never came.
    int sort = 0, tab_index = -2, rerenders = 0, exits = 0, group_views = 0, saves = 0, after = 0, deletes = 0;
    int chooser_cards = -1;
    bool back = false, deep_pending = false, can_undo = false;
    QString review;
    std::optional<QString> show;
    SetCardView* highlighted = nullptr;
    std::function<void()> rerender;
};

class ViewAndFooter : public ::testing::Test {
protected:
    ViewAndFooter() {
        // The tests compare whole English sentences, so the language is fixed before any text is
        // built.
        plx_i18n::set_language(QStringLiteral("en"));
        ViewHosts vh;
        vh.model = &rig.model;
        vh.render = rig.render.get();
        vh.window = &rig.window;
        vh.host = &host;
        // A photo has a position only if a test entered its path in `positions`; otherwise the
        // answer is empty, as for a file without coordinates.
        vh.position = [this](const plx_models::PhotoInfo& p) -> std::optional<std::pair<double, double>> {
            const auto it = positions.find(p.path);
            if (it == positions.end()) return std::nullopt;
            return it->second;
        };
        view = std::make_unique<ViewController>(vh);
        SummaryHosts sh;
        sh.model = &rig.model;
        sh.render = rig.render.get();
        sh.window = &rig.window;
        sh.selection = rig.selection.get();
        sh.view = view.get();
        sh.controls = &rig.controls;
        sh.scan = &rig.scan;
        sh.protection = &rig.protection;
        sh.toasts = &rig.toasts;
        sh.footer = &host;
        summary = std::make_unique<SummaryController>(sh);
        // The controllers and the rig point at each other, so these links can be made only once
        // both controllers exist.
        view->selection = rig.selection.get();
        view->summary = summary.get();
        rig.render->view = view.get();
        rig.selection->summary = summary.get();
        host.rerender = [this] {
            // The marks are gathered before the page is rendered anew, so a mark on a set that the
            // new tab does not list still counts.
            rig.selection->_marks_by_population();
            rig.render->_render_all();
            rig.finish_page();
        };
    }
    ~ViewAndFooter() override {
        // The rig is declared first and so outlives both controllers. Its pointers to them are
        // cleared here, before the controllers are destroyed.
        rig.render->view = nullptr;
        rig.selection->summary = nullptr;
    }
    // Puts the sets in as a finished scan would leave them and renders them. With `build` false
    // the page is not finished, so sets stay without cards and the totals must come from the sets
    // themselves.
    void show(std::vector<PhotoSet> sets, bool build = true) {
        const SetListPtr list = make_set_list(std::move(sets));
        auto infos = std::make_shared<PhotoList>();
        // A photo that stands in two sets is entered twice in this flat list; nothing here removes
        // duplicates.
        for (const auto& s : *list)
            for (const auto& p : *s) infos->push_back(p);
        rig.model.scanned_infos = infos;
        // Both fields share one list object, not two equal lists. Work tied to a list's identity
        // is therefore started again only when a test assigns a new list.
        rig.model.current_groups = list;
        rig.model._dup_groups = list;
        rig.render->_render_all();
        if (build) rig.finish_page();
    }
    QStringList order() {
        QStringList out;
        const SetListPtr sorted = view->_sorted_groups();
        // Each set is named by its first member's folder, so a test can state an order as short
        // folder names.
        for (const auto& s : *sorted) out << QFileInfo(s->members[0]->path).path();
        return out;
    }
    QString button() const { return host.bar.foot_split->main_button()->text(); }
    QString tip() const { return host.bar.foot_split->main_button()->toolTip(); }
    bool enabled() const { return host.bar.foot_split->main_button()->isEnabled(); }
    QString status() const { return host.bar.summary_label->text(); }

    RenderRig rig;
    FakeViewHost host;
    std::map<QString, std::pair<double, double>> positions;
    std::unique_ptr<ViewController> view;
    std::unique_ptr<SummaryController> summary;
};

// ---- Tabs, views and order -----------------------------------------------------------

TEST_F(ViewAndFooter, EachTabListsItsOwnSetsAndGroupViewsHoldNoneBack) {
    // The sets go in out of order on purpose: the uncertain tab lists /audio before /moment, which
    // is path order, not the order given here.
    show({trio("/plain"), trio("/raw", "raw+jpeg"), trio("/moment", "same-moment"), trio("/audio", "audio")}, false);
    EXPECT_EQ(order(), (QStringList{"/plain", "/raw"}));
    rig.model._dup_tab = "unsure";
    EXPECT_EQ(order(), (QStringList{"/audio", "/moment"}));
    view->_sync_view_switch();
    EXPECT_EQ(host.tab_index, 1);

    // A view index other than 0 is a group view. It lists the sets of both tabs, so no tab is
    // highlighted.
    rig.model._cur_view_idx = 2;
    EXPECT_EQ(order().size(), 4) << "a group view is not narrowed by the tab";
    view->_sync_view_switch();
    EXPECT_EQ(host.tab_index, -1);
    EXPECT_FALSE(host.back);

    rig.model._cur_view_idx = 0;
    // Review views differ: "lookup" has no tab of its own and shows the back button instead, while
    // "false-positive" is tab 3 and needs none.
    rig.model._review_view = "lookup";
    view->_sync_view_switch();
    EXPECT_EQ(host.tab_index, -1);
    EXPECT_TRUE(host.back);
    rig.model._review_view = "false-positive";
    view->_sync_view_switch();
    EXPECT_EQ(host.tab_index, 3);
    EXPECT_FALSE(host.back);
}

TEST_F(ViewAndFooter, OrdersAreStableOverTheBaseOrder) {
    // Each set is made to win one order: /m has the largest files, /z the most copies and /n the
    // latest time.
    PhotoSet big = trio("/m", {}, 500);
    PhotoSet four = trio("/z");
    four.members.push_back(rec("/z/d.jpg"));
    PhotoSet newest = PhotoSet::plain({rec("/n/a.jpg", 100, 50.0), rec("/n/b.jpg", 100, 9.0)});
    show({trio("/k"), big, four, trio("/b"), newest}, false);
    host.sort = SORT_COPIES;
    // /z has four files, /b, /k and /m have three each, and /n has two. The three equal sets fall
    // back to path order.
    EXPECT_EQ(order(), (QStringList{"/z", "/b", "/k", "/m", "/n"})) << "ties keep the order of their smallest paths";
    host.sort = SORT_SPACE;
    // Space is what the extras take: /m frees 2 × 500 = 1000 B, /z 3 × 100 = 300, /b and /k 200
    // each, and /n 100.
    EXPECT_EQ(order(), (QStringList{"/m", "/z", "/b", "/k", "/n"}));
    host.sort = SORT_NEWEST;
    EXPECT_EQ(order().front(), "/n");
    host.sort = SORT_LOCATION;
    // The position of /k comes from its second file, so one located member is enough to place a
    // set. The lower first coordinate, -3, puts /z ahead of 10.
    positions = {{"/k/b.jpg", {10.0, 5.0}}, {"/z/a.jpg", {-3.0, 1.0}}};
    EXPECT_EQ(order(), (QStringList{"/z", "/k", "/b", "/m", "/n"})) << "sets without a position last, in base order";
    // Four orders were made over the same list, yet the memo holds one entry for each of the five
    // sets.
    EXPECT_EQ(view->memo_size(), 5u);
}

TEST_F(ViewAndFooter, TheFolderOrderCollatesFirstMembersFoldersAndKeepsTheBaseOrderOnTies) {
    // The folder is the first member's; the base key the smallest path.
    show({trio("/p/a10"), trio("/z/q"), PhotoSet::plain({rec("/z/a.jpg"), rec("/a/b.jpg")}), trio("/P/B"),
          PhotoSet::plain({rec("/x.jpg"), rec("/y.jpg")}), trio("/p/b"), trio("/p/a2")},
         false);
    host.sort = SORT_FOLDER;
    // The set that holds /z/a.jpg and /a/b.jpg is placed by its first member's folder, /z,
    // although its smallest path lies in /a. /P/B and /p/b are equal once case is ignored, so the
    // base order decides between them.
    const QStringList whole{"/", "/p/a2", "/p/a10", "/P/B", "/p/b", "/z", "/z/q"};
    EXPECT_EQ(order(), whole) << "numbers by value, case ignored, ties in base order";
    // A part of the list keeps the whole list's order.
    const SetListPtr& all = rig.model.current_groups;
    BaseOrderMemo memo;
    // Four sets picked out of order, with the whole list passed alongside. Ranks come from the
    // whole list, so a filtered view cannot order its sets differently from the full one.
    const SetListPtr part = order_sets(make_set_list(std::vector<plx_models::SetPtr>{(*all)[5], (*all)[0], (*all)[3], (*all)[6]}),
                                       all, SORT_FOLDER, memo);
    QStringList part_order;
    for (const auto& s : *part) part_order << QFileInfo(s->members[0]->path).path();
    EXPECT_EQ(part_order, (QStringList{"/p/a2", "/p/a10", "/P/B", "/p/b"}));
}

TEST_F(ViewAndFooter, FolderRanksMadeInPartsGiveTheOrderMadeAtOnce) {
    // Enough sets that a part ends before the list does, in folders met
    // again and again out of order.
    std::vector<PhotoSet> sets;
    // The folder number steps by 7 modulo 40. As 7 and 40 share no factor, any 40 sets in a row
    // visit each of the 40 folders once, and the folders never arrive sorted.
    for (int i = 0; i < 1500; ++i)
        sets.push_back(PhotoSet::plain({rec(QStringLiteral("/f%1/s%2.jpg").arg((i * 7) % 40).arg(i)),
                                        rec(QStringLiteral("/g/s%1/b.jpg").arg(i))}));
    const SetListPtr list = make_set_list(std::move(sets));
    BaseOrderMemo in_parts, at_once;
    // Asking for one rank ties the memo to this list first; make_folder_ranks takes no list and
    // works on the one the memo already holds.
    in_parts.rank_of(list, list->front().get());
    // With a deadline already past, a call does one part and returns, so the loop below counts the
    // parts. More than one proves that the work really was split.
    const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    int parts = 1;
    while (!in_parts.make_folder_ranks(past)) ++parts;
    EXPECT_GT(parts, 1);
    EXPECT_TRUE(in_parts.folder_ranks_made());
    // `at_once` has had no ranks made, so order_sets must make them itself; `in_parts` brings its
    // finished ones.
    const SetListPtr a = order_sets(list, list, SORT_FOLDER, in_parts), b = order_sets(list, list, SORT_FOLDER, at_once);
    EXPECT_TRUE(std::equal(a->begin(), a->end(), b->begin(), b->end()));
    // Folder f0 holds sets 0, 40, 80 and so on, and the base order within the folder puts s0
    // first.
    EXPECT_EQ((*a)[0]->members[0]->path, "/f0/s0.jpg");
    EXPECT_EQ((*a)[a->size() - 1]->members[0]->path.section(u'/', 1, 1), "f39");
    // Ranks made where a result is prepared, on any thread, are the same,
    // and a memo that takes them orders as one that made its own; ranks of
    // another length are not taken.
    const std::vector<int> prepared = folder_ranks_of(*list);
    // The second round drops the last rank, leaving 1499 for 1500 sets. The memo must refuse such
    // ranks, and order_sets then makes its own, so the order is the same in both rounds.
    for (const bool whole : {true, false}) {
        auto known = std::make_shared<KnownSets>();
        known->owner = list;
        known->base_rank = base_ranks(*list);
        known->folder_rank = whole ? prepared : std::vector<int>(prepared.begin(), prepared.end() - 1);
        BaseOrderMemo taken;
        taken.adopt(list, known);
        EXPECT_EQ(taken.folder_ranks_made(), whole);
        const SetListPtr c = order_sets(list, list, SORT_FOLDER, taken);
        EXPECT_TRUE(std::equal(a->begin(), a->end(), c->begin(), c->end()));
    }
    // A new list starts afresh.
    const SetListPtr other = make_set_list(std::vector<PhotoSet>{trio("/b"), trio("/a")});
    // The same memo is used again with a different list. Ranks kept from the 1500 sets would mean
    // nothing here, so the right order shows that they were dropped.
    EXPECT_EQ(order_sets(other, other, SORT_FOLDER, in_parts)->front()->members[0]->path, "/a/a.jpg");
}

TEST_F(ViewAndFooter, TheAiOnlyChipActsOnlyOnTheDuplicatesView) {
    show({trio("/a"), trio("/b")}, false);
    rig.model._ai_only = true;
    // This /b is built apart from the one shown and has the same paths, so the two are not the
    // same object.
    rig.model._ai_extra_groups = make_set_list(std::vector<PhotoSet>{trio("/b")});
    EXPECT_EQ(order(), QStringList{"/b"});
    rig.model._cur_view_idx = 1;
    EXPECT_EQ(order(), (QStringList{"/a", "/b"}));
}

TEST_F(ViewAndFooter, TheTabSwitch) {
    show({trio("/a"), trio("/m", "same-moment")});
    // The confirmed tab is already active, so no render is asked for; the highlight is still set
    // again, in case it had drifted.
    view->_show_confirmed_tab();
    EXPECT_EQ(host.rerenders, 0) << "the active tab only re-syncs";
    EXPECT_EQ(host.tab_index, 0);
    view->_show_unsure_tab();
    EXPECT_EQ(host.rerenders, 1);
    EXPECT_EQ(rig.render->_sorted_all->size(), 1u);

    // "unique" is a review view and not a tab, so choosing a tab must leave it first, even when
    // that tab was the last one used.
    rig.model._review_view = "unique";
    view->_show_confirmed_tab();
    EXPECT_EQ(host.exits, 1) << "a tab leaves Singles";
    EXPECT_EQ(rig.model._dup_tab, "confirmed");
    // The fake host just counts the exit and leaves the model alone, so the test clears the review
    // view itself before it tries a group view.
    rig.model._review_view.reset();
    rig.model._cur_view_idx = 3;
    view->_show_unsure_tab();
    // Choosing a tab from a group view goes back to view 0, since tabs narrow the list there and
    // nowhere else.
    EXPECT_EQ(rig.model._cur_view_idx, 0);
    EXPECT_EQ(host.group_views, 1);
}

TEST_F(ViewAndFooter, CollapseJumpsToTheNextUnreviewedVisibleSet) {
    show({trio("/a"), trio("/b"), trio("/c"), trio("/d")});
    rig.window.area.show();
    // Card 2 is the direct neighbour but already reviewed, so the jump from card 1 must go past it
    // to card 3.
    rig.card(2)->reviewed = true;
    rig.card(1)->collapsed = true;
    // The card's collapsed flag is set before the call: the controller reads the state the card
    // already has and does not toggle it.
    view->handle_collapse(rig.card(1));
    // The jump comes from a timer, so the highlight is not there yet when handle_collapse returns.
    wait_for([&] { return host.highlighted == rig.card(3); });
    EXPECT_EQ(host.highlighted, rig.card(3));
    // The collapse is also stored in the model's entry for the set, not just on the card.
    EXPECT_TRUE(rig.model._review_entry_for(*rig.card(1)->group())->collapsed.value_or(false));

    for (int last : {3, 4}) {   // every later set reviewed, and the last set
        host.highlighted = nullptr;
        // Two ways to have nowhere to go. For 3, the one later card is reviewed; for 4, no card
        // follows, and an unreviewed card 4 must not be its own target.
        rig.card(4)->reviewed = last == 3;
        rig.card(last)->collapsed = true;
        view->handle_collapse(rig.card(last));
        // The wait runs past the scroll delay with 60 ms to spare; checking sooner would pass even
        // if a jump were still on its way.
        wait_ms(COLLAPSE_SCROLL_MS + 60);
        EXPECT_EQ(host.highlighted, nullptr) << last;
    }
    // Expanding scrolls nowhere.
    rig.card(1)->collapsed = false;
    view->handle_collapse(rig.card(1));
    wait_ms(COLLAPSE_SCROLL_MS + 60);
    EXPECT_EQ(host.highlighted, nullptr);
}

TEST_F(ViewAndFooter, TheReviewCounterCountsInItsViewsUnit) {
    // Before any sets are shown the text is empty rather than a count of 0/0.
    view->_update_review();
    EXPECT_EQ(host.review, "");
    show({trio("/a"), trio("/b")});
    rig.card(1)->reviewed = true;
    view->_on_set_reviewed(rig.card(1));
    EXPECT_EQ(host.review, "Reviewed 1/2 sets");
    // The counts stay the same and only the noun changes with the view: sets for duplicates,
    // groups in a group view, files in Singles.
    rig.model._cur_view_idx = 1;
    view->_update_review();
    EXPECT_EQ(host.review, "Reviewed 1/2 groups");
    rig.model._cur_view_idx = 0;
    rig.model._review_view = "unique";
    view->_update_review();
    EXPECT_EQ(host.review, "Reviewed 1/2 files");
}

TEST_F(ViewAndFooter, TogglesAreSavedAndReRenderOnlyWithSets) {
    // ui_state() is shared by the whole process, so a copy is taken here and the changed fields
    // are put back at the end. Otherwise later tests would start with these toggles.
    const UiState before = ui_state();
    view->_toggle_show_paths(true);
    view->_toggle_ungrouped(true);
    EXPECT_EQ(host.saves, 2);
    // With no sets there is nothing to draw again, so the toggles are saved and the host is not
    // asked for a render.
    EXPECT_EQ(host.rerenders, 0);
    EXPECT_TRUE(ui_state().show_paths);
    show({trio("/a")});
    view->_toggle_show_sizes(false);
    EXPECT_EQ(host.rerenders, 1);
    EXPECT_FALSE(ui_state().show_card_size);
    ui_state().show_paths = before.show_paths;
    ui_state().show_card_size = before.show_card_size;
    ui_state().ungrouped = before.ungrouped;
}

// ---- The footer ----------------------------------------------------------------------

TEST_F(ViewAndFooter, AMarkOnAnotherTabIsNamedAndStillCounted) {
    show({trio("/a"), trio("/m", "same-moment")});
    summary->_update_summary();
    // Two files, not four: the extras of the same-moment set are uncertain and auto-pick leaves
    // them out.
    EXPECT_TRUE(status().startsWith("Auto-pick would mark 2 files")) << status().toStdString();
    EXPECT_EQ(button(), "Action on duplicate files…");
    EXPECT_EQ(tip(), "Nothing is marked yet");
    EXPECT_TRUE(host.bar.selectx_btn->isVisibleTo(&host.bar));

    // card() counts from 1 and file() from 0, so this marks the second file of the first set.
    rig.card(1)->file(1)->set_selected(true);
    summary->_update_summary();
    EXPECT_EQ(button(), "Action on 1 duplicate file…");
    EXPECT_TRUE(enabled());
    EXPECT_TRUE(host.bar.clear_btn->isVisibleTo(&host.bar));

    // The one mark is now on a tab that is not shown. The action is disabled because it would have
    // nothing to act on here, but the status line and the total still include the mark.
    view->_show_unsure_tab();
    summary->_update_summary();
    EXPECT_FALSE(enabled());
    EXPECT_EQ(button(), "Action on uncertain files…");
    EXPECT_EQ(tip(), "1 more is marked on another tab — open it to act on it");
    EXPECT_TRUE(status().startsWith("Selected 1 file  ·  100 B to free")) << status().toStdString();
    EXPECT_EQ(summary->_marked_files, 1);
}

// The footer's count of the automatic tail on each tab, against the member
// paths of the sets the tab lists: a tab switch counts the tail again.
TEST_F(ViewAndFooter, TheTailIsSplitByTheSetsOfEachTab) {
    enum class Shared { none, across_tabs, on_one_tab };
    struct Case {
        const char* name;
        Shared shared;   // how a path of a confirmed set never built is in a second set
    };
    for (const Case& c : {Case{"each path in one set", Shared::none}, Case{"a path in sets of two tabs", Shared::across_tabs},
                          Case{"a path in two sets of one tab", Shared::on_one_tab}}) {
        SCOPED_TRACE(c.name);
        // The uncertain tab's sets are never marked automatically: only a
        // tail path one of them shares is here on that tab.
        std::vector<PhotoSet> sets;
        // Fourteen sets for one tab are more than a page builds, so the last of them have no cards
        // and their extras form the automatic tail. The two-digit numbers keep path order equal to
        // number order.
        for (int i = 0; i < 14; ++i) sets.push_back(trio(QStringLiteral("/a%1").arg(i, 2, 10, QChar(u'0'))));
        for (int i = 0; i < 14; ++i) sets.push_back(trio(QStringLiteral("/u%1").arg(i, 2, 10, QChar(u'0')), "same-moment"));
        // The last uncertain set now shares two paths with /a13, one of the sets without a card.
        // Those tail marks must therefore count on both tabs.
        if (c.shared == Shared::across_tabs)
            sets.back() = PhotoSet::related({rec("/u13/a.jpg"), rec("/a13/b.jpg"), rec("/a13/c.jpg")}, "same-moment");
        // Here the second set with /a13/b.jpg is on the confirmed tab itself. The path must still
        // count as one file there.
        if (c.shared == Shared::on_one_tab) sets.push_back(PhotoSet::plain({rec("/a14/a.jpg"), rec("/a13/b.jpg"), rec("/a14/c.jpg")}));
        rig.controls.automatic = true;
        rig.model._dup_tab = "confirmed";
        show(std::move(sets));
        summary->_update_summary();
        ASSERT_FALSE(summary->_summary_pending());
        // A copy, so that the expected counts below rest on the tail as the summary left it and
        // not on anything a tab switch may change.
        const QSet<QString> tail = rig.model._auto_tail_marks;
        ASSERT_FALSE(tail.isEmpty());
        // The uncertain tab comes twice, before and after the confirmed one, so a count kept from
        // the previous tab would show.
        for (const QString tab : {"unsure", "confirmed", "unsure"}) {
            SCOPED_TRACE(tab.toStdString());
            rig.model._dup_tab = tab;
            // Only the buttons are brought up to date, as on a tab switch; no new summary is made,
            // so the split of the tail has to be worked out here.
            summary->_sync_action_buttons();
            // The expected number is worked out separately from the footer: collect the paths the
            // tab lists, then count the marks, from cards and tail, that are among them. A set of
            // paths counts a shared one once.
            QSet<QString> listed;
            for (const auto& set : *view->_sorted_groups())
                for (const auto& p : *set) listed.insert(p->path);
            int here = 0;
            for (const QSet<QString>& marks : {rig.selection->_marks_by_population().first, tail})
                for (const QString& p : marks) here += listed.contains(p) ? 1 : 0;
            const QString who = tab == u"unsure" ? QStringLiteral("uncertain") : QStringLiteral("duplicate");
            // A count of zero drops the number from the label altogether, as on the uncertain tab
            // when no path is shared.
            EXPECT_EQ(button(), here == 0 ? QStringLiteral("Action on %1 files…").arg(who)
                                          : QStringLiteral("Action on %1 %2 files…").arg(here).arg(who));
        }
    }
}

TEST_F(ViewAndFooter, AMarkedPathInTwoSetsCountsEachSetHoldingIt) {
    show({PhotoSet::plain({rec("/a/x.jpg"), rec("/s/shared.jpg")}), PhotoSet::plain({rec("/b/y.jpg"), rec("/s/shared.jpg")}),
          trio("/c")});
    FileCardView* marked = nullptr;
    // Marks the file on the first card that shows it and leaves the other card alone. The count of
    // two must then come from the path, not from the marked cards.
    for (SetCardView* card : rig.render->live_cards())
        for (FileCardView* f : card->file_card_views())
            if (!marked && f->record()->path == "/s/shared.jpg") marked = f;
    ASSERT_NE(marked, nullptr);
    marked->set_selected(true);
    summary->_update_summary();
    EXPECT_EQ(summary->_marked_sets(), 2);
}

TEST_F(ViewAndFooter, TheAutomaticTailCountsSetsNeverBuilt) {
    std::vector<PhotoSet> sets;
    for (int i = 0; i < 30; ++i) sets.push_back(trio(QStringLiteral("/s%1").arg(i, 2, 10, QChar(u'0'))));
    // Two archive members among the extras of a set never built.
    const QString zip = QStringLiteral("/z/pack.zip") + plx_const::ARCHIVE_SEP;
    sets.push_back(PhotoSet::plain({rec("/zz/keep.jpg"), rec(zip + "x.jpg"), rec(zip + "y.jpg")}));
    rig.controls.automatic = true;
    show(std::move(sets));
    // Twelve of the 31 sets have cards. The other 19, among them the archive set and the three
    // changed below, are counted from the model.
    ASSERT_EQ(rig.render->live_cards().size(), 12u);
    // One protected file, one AI-attached file and one override kept.
    rig.protection.paths = {"/s20/b.jpg"};
    // An override of false takes /s21/b.jpg out of the marks. The override of true names
    // /s22/a.jpg, the file its set keeps, and must have no effect.
    rig.model._auto_overrides = {{"/s21/b.jpg", false}, {"/s22/a.jpg", true}};
    summary->_update_summary();
    // 30 sets of 2 extras, less the protected and the overridden; 2 archive members.
    EXPECT_EQ(summary->_marked_files, 60 - 2 + 2);
    EXPECT_FALSE(rig.model._auto_tail_marks.contains("/s22/a.jpg")) << "an override never marks the keeper";
    EXPECT_EQ(summary->_foot_marked_total, 60);
    // Of the 60 marked files the two inside the archive cannot be removed, so the action names 58
    // while the total stays at 60.
    EXPECT_EQ(button(), "Action on 58 duplicate files…");
    EXPECT_TRUE(status().endsWith(" · 2 marked files are inside an archive and can never be deleted")) << status().toStdString();
    // Every set still has a mark: /s20 and /s21 lose one extra each but keep the other, and the
    // archive set brings the number to 31.
    EXPECT_GT(summary->_marked_sets(), 30);

    // Only the archive members left: nothing can leave the disk.
    rig.model._marks_all.clear();
    rig.model.current_groups = rig.model._dup_groups = make_set_list(
        std::vector<PhotoSet>{PhotoSet::plain({rec("/zz/keep.jpg"), rec(zip + "x.jpg"), rec(zip + "y.jpg")})});
    rig.render->_clear_results();
    // No render runs in this half, so the list the summary works from is put in place by hand.
    rig.render->_sorted_all = rig.model.current_groups;
    summary->_update_summary();
    // Two files are marked but none can be removed, so the action is disabled and the tip gives
    // the reason instead of saying that nothing is marked.
    EXPECT_FALSE(enabled());
    EXPECT_EQ(tip(), "None of the 2 marked files can leave the disk — they are inside an archive or protected");
}

// Looks up the rule's display name by its key, so the expected message follows the text table
// rather than repeating it.
QString rule_name(const QString& rule) {
    const std::string key = "rule_" + rule.toStdString();
    return plx_i18n::tr(key);
}

// Marking by the keep rule says what it marked, and names the footer's
// action as the footer reads then.
TEST_F(ViewAndFooter, MarkingByTheRuleSaysWhatItMarked) {
    show({trio("/a"), trio("/b")});
    // Showing the sets may already have raised messages; clearing them leaves those that the
    // marking causes.
    rig.toasts.shown.clear();
    rig.selection->select_all_extras();
    // Finishes the summary at once. The message quotes the button's label, so it can be written
    // only when the count of 4 is known.
    summary->_settle_summary();
    ASSERT_FALSE(rig.toasts.shown.isEmpty());
    EXPECT_EQ(rig.toasts.shown.last(), QStringLiteral("info:Smart (%1): best kept in 2 sets, 4 files (~400 B) marked — "
                                                      "review, then press “Action on 4 duplicate files…”")
                                           .arg(rule_name(rig.controls._rule_key())));
    // A summary of marks made by hand says nothing.
    rig.toasts.shown.clear();
    // The message belongs to the marking that asked for it: a second summary over the same marks
    // must not repeat it.
    summary->_update_summary();
    EXPECT_TRUE(rig.toasts.shown.isEmpty());
}

// Sets whose keeper differs by rule: largest keeps c (extras 300 B), newest
// keeps a (600 B), oldest keeps b (500 B).
std::vector<PhotoSet> ruled_sets(int n) {
    std::vector<PhotoSet> sets;
    for (int i = 0; i < n; ++i) {
        // Three digits keep path order equal to number order, so the first ten sets of the list
        // are /r000 to /r009.
        const QString dir = QStringLiteral("/r%1").arg(i, 3, 10, QChar(u'0'));
        sets.push_back(PhotoSet::plain({rec(dir + "/a.jpg", 100, 3.0), rec(dir + "/b.jpg", 200, 1.0),
                                        rec(dir + "/c.jpg", 400, 2.0)}));
    }
    return sets;
}

TEST_F(ViewAndFooter, ARuleChangeIsWalkedInSlicesWithTheFooterHeldAndANewerChangeWins) {
    rig.controls.automatic = true;
    rig.controls.rule = "largest";
    // No cards are built, so the totals below come from the walk over the sets alone.
    show(ruled_sets(40), false);
    ASSERT_TRUE(rig.render->live_cards().empty());
    // Three sets to a slice split the 40 sets into 14 slices, which keeps the walk pending long
    // enough for the test to step in.
    summary->walk_slice_sets = 3;
    summary->_update_summary();
    ASSERT_TRUE(summary->_summary_pending());
    wait_for([&] { return !summary->_summary_pending(); });
    ASSERT_FALSE(summary->_summary_pending());
    EXPECT_EQ(summary->_marked_files, 80);
    // "largest" keeps the 400 B file, leaving 100 + 200 = 300 B in each of 40 sets.
    EXPECT_EQ(summary->_marked_bytes, 40 * 300);
    EXPECT_TRUE(enabled());
    const QString largest = status();
    // Counts finished summaries so far; the check further down needs it to show that the dropped
    // walk never reached the end.
    const int summaries = host.after;

    // While the walk for "newest" is pending the footer keeps what it
    // showed and its action waits.
    rig.controls.rule = "newest";
    summary->_update_summary();
    // Pending means that the old total is still on show. The action waits so that nobody acts on
    // marks the new rule is about to replace.
    ASSERT_TRUE(summary->_summary_pending());
    EXPECT_EQ(summary->_marked_bytes, 40 * 300);
    EXPECT_EQ(status(), largest);
    EXPECT_FALSE(enabled());
    EXPECT_FALSE(host.bar.foot_split->more_button()->isEnabled());
    summary->_sync_action_buttons();
    EXPECT_FALSE(enabled()) << "a tab switch does not enable the action on the old tail";
    // Lets the walk for "newest" get under way, so that the next change interrupts a started walk
    // and not just a planned one.
    QCoreApplication::processEvents();

    // "oldest" comes before "newest" ends: newest's walk is dropped and
    // never lands.
    rig.controls.rule = "oldest";
    summary->_update_summary();
    ASSERT_TRUE(summary->_summary_pending());
    wait_for([&] { return !summary->_summary_pending(); });
    // 500 B a set is the answer for "oldest"; 600 would mean that the walk for "newest" had landed
    // after all.
    EXPECT_EQ(summary->_marked_bytes, 40 * 500);
    EXPECT_EQ(summary->_marked_sets(), 40);
    EXPECT_EQ(host.after, summaries + 1) << "one whole summary, for the newest change only";
    EXPECT_TRUE(enabled());
    // Time for a leftover slice of the dropped walk to run, if there were one, before the total is
    // checked again.
    wait_ms(30);
    EXPECT_EQ(summary->_marked_bytes, 40 * 500);

    // Back to a rule whose tail is known: no walk, and a pending one is dropped.
    rig.controls.rule = "newest";
    summary->_update_summary();
    ASSERT_TRUE(summary->_summary_pending());
    rig.controls.rule = "oldest";
    summary->_update_summary();
    // The tail for "oldest" was finished above and is still known, so the summary is done within
    // the call and the pending walk for "newest" has no one to report to.
    EXPECT_FALSE(summary->_summary_pending());
    EXPECT_EQ(summary->_marked_bytes, 40 * 500);
    wait_ms(30);
    EXPECT_EQ(summary->_marked_bytes, 40 * 500);
}

TEST_F(ViewAndFooter, AnActionTakenWhileAWalkIsPendingActsOnTheFinishedOne) {
    rig.controls.automatic = true;
    rig.controls.rule = "largest";
    show(ruled_sets(40));
    summary->walk_slice_sets = 3;
    summary->_update_summary();
    wait_for([&] { return !summary->_summary_pending(); });
    ASSERT_FALSE(rig.render->live_cards().empty());
    // Cards that are built keep their first file and leave 600 B each; sets without cards follow
    // "largest" and leave 300. With 12 cards that is 12 × 600 + 28 × 300 = 15,600 B, the same as
    // 24,000 - 300 × 28.
    ASSERT_EQ(summary->_marked_bytes, 40 * 600 - 300 * (40 - std::int64_t(rig.render->live_cards().size())));

    rig.controls.rule = "newest";
    summary->_update_summary();
    ASSERT_TRUE(summary->_summary_pending());
    // Copying must not take the old figures, so it finishes the pending walk first; the clipboard
    // then starts with the new status line.
    summary->_copy_footer_summary();
    EXPECT_FALSE(summary->_summary_pending());
    EXPECT_EQ(summary->_marked_files, 80);
    // Built cards keep their first file (600 B of extras); newest keeps
    // the same in every set never built.
    EXPECT_EQ(summary->_marked_bytes, 40 * 600);
    EXPECT_EQ(summary->_marked_sets(), 40) << "built sets and sets never built";
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(status())) << QGuiApplication::clipboard()->text().toStdString();

    rig.controls.rule = "oldest";
    summary->_update_summary();
    ASSERT_TRUE(summary->_summary_pending());
    // The action does the same: the walk is finished before the host is asked to delete, so the
    // marks acted on are those of the current rule.
    summary->_run_footer_action();
    EXPECT_FALSE(summary->_summary_pending());
    EXPECT_EQ(host.deletes, 1);
    EXPECT_TRUE(enabled());
}

// In manual mode the preview of the extras is walked the same way.
TEST_F(ViewAndFooter, ThePreviewIsWalkedInSlicesAndAKeystrokeSupersedesIt) {
    show(ruled_sets(40), false);
    // The preview counts the sets in `_sorted_all`, which is why the test can narrow it further
    // down by replacing this list.
    rig.render->_sorted_all = rig.model.current_groups;
    summary->walk_slice_sets = 4;
    rig.controls.rule = "largest";
    summary->_update_summary();
    ASSERT_TRUE(summary->_summary_pending());
    wait_for([&] { return !summary->_summary_pending(); });
    // 40 sets × 300 B = 12,000 B, which is 11.7 KB at 1024 bytes each.
    EXPECT_EQ(status(), "Auto-pick would mark 80 files in 40 sets · 11.7 KB");

    // A narrower list arrives while the walk for another rule is pending.
    rig.controls.rule = "newest";
    summary->_update_summary();
    ASSERT_TRUE(summary->_summary_pending());
    EXPECT_EQ(status(), "Auto-pick would mark 80 files in 40 sets · 11.7 KB");
    // The first ten sets, taken as the same objects in a new list. The change of list alone must
    // replace the pending walk, as the rule stays "newest".
    rig.render->_sorted_all = make_set_list(std::vector<plx_models::SetPtr>(rig.model.current_groups->begin(),
                                                                            rig.model.current_groups->begin() + 10));
    summary->_update_summary();
    wait_for([&] { return !summary->_summary_pending(); });
    // 10 sets × 600 B = 6000 B, or 5.859 KB; the text cuts the second decimal off and does not
    // round up to 5.9.
    EXPECT_EQ(status(), "Auto-pick would mark 20 files in 10 sets · 5.8 KB");
    EXPECT_EQ(summary->_autopick_preview_text(), status());
}

// A mark on a new list needs the index of its paths (which sets hold a
// marked path): it is made in slices, the footer held meanwhile.
TEST_F(ViewAndFooter, MarksOnANewListWaitForItsPathIndexMadeInSlices) {
    show(ruled_sets(40));
    summary->_update_summary();
    wait_for([&] { return !summary->_summary_pending(); });
    // Set after the first summary is finished, so the small slices apply to the path index that
    // the first mark calls for.
    summary->walk_slice_sets = 3;
    const QString before = status();
    rig.card(1)->file(2)->set_selected(true);
    summary->_update_summary();
    // In this manual mode no tail has to be walked; what is pending is the index that tells which
    // sets hold the marked path.
    ASSERT_TRUE(summary->_summary_pending());
    EXPECT_EQ(status(), before) << "the footer keeps what it showed";
    EXPECT_FALSE(enabled());
    summary->_sync_action_buttons();
    EXPECT_FALSE(enabled()) << "a tab switch does not enable the action meanwhile";
    wait_for([&] { return !summary->_summary_pending(); });
    ASSERT_FALSE(summary->_summary_pending());
    EXPECT_EQ(summary->_marked_files, 1);
    EXPECT_EQ(button(), "Action on 1 duplicate file…");
    EXPECT_TRUE(enabled());
    EXPECT_EQ(summary->_marked_sets(), 1);

    // The same sets in another list: its index is made afresh. The list
    // changes again while it is under way; the index that lands is the
    // current list's.
    const auto sets = std::vector<plx_models::SetPtr>(rig.model.current_groups->begin(), rig.model.current_groups->end());
    // The sets are the same objects and only the list is new. The index belongs to the list, so it
    // has to be made again.
    rig.model.current_groups = make_set_list(sets);
    summary->_update_summary();
    ASSERT_TRUE(summary->_summary_pending());
    // Runs part of the work for the first replacement, so the second one arrives in the middle of
    // it.
    QCoreApplication::processEvents();
    rig.model.current_groups = make_set_list(sets);
    summary->_update_summary();
    wait_for([&] { return !summary->_summary_pending(); });
    EXPECT_EQ(button(), "Action on 1 duplicate file…");
    EXPECT_EQ(summary->_marked_sets(), 1);

    // An action taken while it is pending finishes it at once.
    rig.model.current_groups = make_set_list(sets);
    // The list and the marks change together, so the action below has to finish an index and count
    // a new mark before it goes to the host.
    rig.card(2)->file(2)->set_selected(true);
    summary->_update_summary();
    ASSERT_TRUE(summary->_summary_pending());
    summary->_run_footer_action();
    EXPECT_FALSE(summary->_summary_pending());
    EXPECT_EQ(host.deletes, 1);
    EXPECT_EQ(summary->_marked_files, 2);
    EXPECT_EQ(summary->_marked_sets(), 2);
    EXPECT_TRUE(enabled());
}

TEST_F(ViewAndFooter, ThePreviewInManualModeAndAgainstAShowFilter) {
    show({trio("/a"), trio("/b")});
    summary->_update_summary();
    EXPECT_EQ(status(), "Auto-pick would mark 4 files in 2 sets · 400 B");
    // With a show filter active the preview is left out and the plain text for no marks takes its
    // place.
    rig.render->chip_active = QStringLiteral("reviewed");
    summary->_update_summary();
    EXPECT_EQ(status(), "Nothing selected yet.");
}

TEST_F(ViewAndFooter, AReceiptStaysUntilTheCountChanges) {
    show({trio("/a")});
    rig.card(1)->file(1)->set_selected(true);
    // The receipt of a removal, set by hand since no removal runs here. It takes the place of the
    // usual status line even though a file is marked.
    summary->_last_removal = "3 files to the Recycle Bin · 1.0 KB freed";
    host.can_undo = true;
    summary->_update_summary();
    EXPECT_EQ(status(), summary->_last_removal);
    EXPECT_TRUE(host.bar.foot_undo_btn->isVisibleTo(&host.bar));
    // A second summary with the same single mark: the count has not changed, so the receipt must
    // survive it.
    summary->_update_summary();
    EXPECT_EQ(status(), "3 files to the Recycle Bin · 1.0 KB freed");
    // The count goes from 1 to 2, which ends the receipt: its text is cleared and the line
    // describes the marks again.
    rig.card(1)->file(2)->set_selected(true);
    summary->_update_summary();
    EXPECT_TRUE(summary->_last_removal.isEmpty());
    EXPECT_TRUE(status().startsWith("Selected 2 files"));
    EXPECT_TRUE(host.bar.clear_btn->isVisibleTo(&host.bar));
}

TEST_F(ViewAndFooter, HardLinkedMarksCountTheirBytesOnce) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.jpg"), b = dir.filePath("b.jpg"), c = dir.filePath("c.jpg");
    // Real files are needed because a link shows only on the disk. `a` and `c` are separate files,
    // and `b` is then made a second name for `a`.
    for (const QString& p : {a, c}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_EQ(::link(a.toLocal8Bit().constData(), b.toLocal8Bit().constData()), 0);
    show({PhotoSet::plain({rec(c), rec(a), rec(b)})});
    // No scan ran here, so the model is told by hand that hard links were met.
    rig.model._scan_saw_hard_links = true;
    rig.card(1)->file(1)->set_selected(true);
    rig.card(1)->file(2)->set_selected(true);
    summary->_update_summary();
    EXPECT_EQ(summary->_marked_files, 2);
    // The two marks are names of one file, so 100 B are freed and not 200. The 100 comes from the
    // record; the file on disk holds a single byte.
    EXPECT_EQ(summary->_marked_bytes, 100);
}

TEST_F(ViewAndFooter, APendingDeepCheckDisablesTheAction) {
    show({trio("/a")});
    rig.card(1)->file(1)->set_selected(true);
    // The mark alone would enable the action. While the deep check is outstanding the footer
    // refuses and gives that as its reason.
    host.deep_pending = true;
    summary->_update_summary();
    EXPECT_FALSE(enabled());
    EXPECT_EQ(tip(), plx_i18n::tr("deep_unverified"));
}

TEST_F(ViewAndFooter, GroupViewMarksCountAsHereWhateverTheTab) {
    show({trio("/a"), trio("/m", "unverified")});
    rig.model._dup_tab = "unsure";
    // A group view lists both sets although "unsure" is the stored tab, so neither mark may be
    // counted as being on another tab.
    rig.model._cur_view_idx = 1;
    rig.render->_render_all();
    rig.finish_page();
    ASSERT_EQ(rig.render->live_cards().size(), 2u);
    for (SetCardView* c : rig.render->live_cards()) static_cast<FakeSetCard*>(c)->file(1)->set_selected(true);
    summary->_update_summary();
    EXPECT_TRUE(enabled());
    // The count covers both marks, while the wording still follows the stored tab.
    EXPECT_EQ(button(), "Action on 2 uncertain files…");
}

TEST_F(ViewAndFooter, TheFooterMenuCopyJumpAndAction) {
    show({trio("/a")});
    // Made without a parent, so no other object owns the menu and the test deletes it.
    QMenu* menu = summary->build_footer_bar_menu(nullptr);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), "Copy this summary");
    EXPECT_FALSE(actions[1]->isEnabled()) << "nothing marked to jump to";
    EXPECT_TRUE(actions[2]->isSeparator());
    // The part after the tab character is what Qt shows in the menu's shortcut column.
    EXPECT_EQ(actions[3]->text(), "Undo last removal\tCtrl + Z");
    delete menu;

    summary->_jump_to_marked();
    EXPECT_EQ(rig.toasts.shown.back(), "info:Nothing selected yet.");
    // With nothing marked the action must not reach the host, even when it is called directly and
    // not through the disabled button.
    summary->_run_footer_action();
    EXPECT_EQ(host.deletes, 0);

    rig.card(1)->file(2)->set_selected(true);
    summary->_update_summary();
    summary->_copy_footer_summary();
    // The copy is the status line followed by a breakdown by kind that the footer itself does not
    // show.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Selected 1 file  ·  100 B to free — 1 duplicates and 0 singles marked");
    summary->_run_footer_action();
    EXPECT_EQ(host.deletes, 1);
}

TEST(FooterWords, VerbAndNoteCases) {
    plx_i18n::set_language(QStringLiteral("en"));
    struct Case {
        int mine, removable, other, off_tab;
        const char* label;
        bool enabled;
        const char* reason;
    };
    // The first row adds both counts of marks elsewhere, 2 + 1 = 3. The last has four marked files
    // of which one can be removed: the label counts the one, in the singular, and the action stays
    // enabled.
    const Case cases[] = {
        {0, 0, 2, 1, "Action on duplicate files…", false, "3 more are marked on another tab — open it to act on them"},
        {0, 0, 0, 0, "Action on duplicate files…", false, "Nothing is marked yet"},
        {1, 0, 0, 0, "Action on duplicate files…", false,
         "The marked file cannot leave the disk — it is inside an archive or protected"},
        {4, 1, 0, 0, "Action on 1 duplicate file…", true, ""},
    };
    for (const Case& c : cases) {
        const FooterVerb v = _footer_verb("duplicates", c.mine, c.removable, c.other, "duplicate files", c.off_tab,
                                          "duplicate file");
        EXPECT_EQ(v.label, c.label);
        EXPECT_EQ(v.enabled, c.enabled);
        EXPECT_EQ(v.reason, c.reason);
        EXPECT_EQ(v.kind, "danger");
    }
    // The counts are those inside an archive and those protected, and their sum opens the
    // sentence: 1 + 2 = 3. With just one kind, as in the next check, the split is left out.
    EXPECT_EQ(_footer_blocked_note(1, 2), "3 marked files can never be removed — 1 inside an archive, 2 protected");
    EXPECT_EQ(_footer_blocked_note(0, 1), "1 marked file is protected");
    // The last two counts are added together as files not shown here; with all counts at zero the
    // note is empty.
    EXPECT_EQ(_footer_blocked_note(0, 0, 1, 1), "2 of them are not shown here");
    EXPECT_EQ(_footer_blocked_note(0, 0), "");
}

}  // namespace
