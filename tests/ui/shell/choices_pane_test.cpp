// The Choices pane against scripted cards, marks and undo stacks: the
// review share and its extremes, the undo and redo lines and what a press
// on them does, locked lines, the guards of invert and mark-a-folder with
// the sets they leave alone, the walk to the next unreviewed set, the batch
// rows of the ticked sets; and the rules part: watching off, the protected
// lists with their remainder, archive members, the watch method without the
// change notifier, ignored pairs, the schedule and the keep-rule chips that
// lock while the rest stays usable. Pictures of the pane (dark, light).

#include "shell_fixture.h"
#include "panel_fixture.h"

#include "engine/grouping/ignored_pairs.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/host/results_host.h"
#include "ui/kit/host/review_pane_host.h"
#include "ui/kit/host/set_card_view.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_lines.h"
#include "ui/kit/panel_tabs.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/toast.h"
#include "ui/scan/scan_model.h"
#include "ui/shell/panel/side_panel.h"
#include "ui/support/host_fakes.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>

using plx_test::click;
using plx_test::file;
using plx_test::labelled;
using plx_test::plain_set;
using plx_test::ShellTest;
using plx_test::show_sets;
using plx_test::shown;
using plx_test::Theme;
using plx_ui::PanelRow;
using plx_ui::SetCardView;
using plx_ui::SidePanel;

namespace {

// A set card that counts what the pane asks of it.
class FakeCard final : public plx_test::BareSetCardView {
public:
    // Shares ownership of its set, so the card's set stays valid even after the window has moved
    // on to another result.
    explicit FakeCard(plx_models::SetPtr set, bool reviewed = false) : set_(std::move(set)), reviewed_(reviewed) {}
    const plx_models::PhotoSet* group() const override { return set_.get(); }
    std::vector<plx_ui::FileCardView*> file_card_views() const override { return {}; }
    bool _keeper_chosen() const override { return false; }
    void _set_keeper_chosen(bool) override {}
    std::optional<QString> _sort_col() const override { return std::nullopt; }
    bool _sort_desc() const override { return false; }
    bool apply_sort(const QString&, bool) override { return false; }
    bool is_reviewed() const override { return reviewed_; }
    // Flips rather than sets, so a second call takes the review back. The tests call it once for
    // each card they want reviewed.
    void tick_reviewed() override { reviewed_ = !reviewed_; }
    bool is_collapsed() const override { return false; }
    void toggle_collapse() override {}
    QWidget* widget() override { return nullptr; }
    // Always answers 2 flipped marks, so the total the pane reports tells how many cards it asked:
    // two cards give 4.
    int invert_marks(const QString& rule) override {
        ++inverted;
        last_rule = rule;
        return 2;
    }
    // Answers 1 marked copy for each call and insists on being asked to mark, never to unmark,
    // which is all the pane's folder row does.
    int marks_in_folder(const QString& folder, bool on, const QString& rule) override {
        ++marked_in;
        last_folder = folder;
        EXPECT_TRUE(on);
        last_rule = rule;
        return 1;
    }
    int inverted = 0;
    int marked_in = 0;
    QString last_rule, last_folder;

private:
    plx_models::SetPtr set_;
    bool reviewed_;
};

// Plays the review side of the window from plain fields: a test scripts the cards, the filters and
// the highlight, then reads the counters to see what the pane asked for.
class FakeReview final : public plx_ui::ReviewPaneHost {
public:
    std::vector<SetCardView*> _pane_cards(bool materialize) override {
        if (materialize) ++materialized;
        return cards;
    }
    std::int64_t _pane_slots_reviewed() override { return slots_reviewed; }
    bool _pane_passes_filters(SetCardView* card) override {
        return std::find(hidden.begin(), hidden.end(), card) == hidden.end();
    }
    // Counts refusals only, so a test can tell that the pane consulted the guard and stopped
    // there.
    bool _pane_rule_marks_apply_here() override {
        if (!applies) ++guard_said_no;
        return applies;
    }
    QString _pane_rule_key() override { return QStringLiteral("newest"); }
    void _pane_marks_changed() override { ++summaries; }
    int _pane_ticked_count() override { return ticked; }
    bool _pane_has_auto_button() override { return true; }
    void _pane_switch_auto_on() override { ++autopicks; }
    // Leaves hidden cards out, so the highlight index counts shown cards. With card 3 of five
    // hidden, index 3 means card 4.
    std::vector<SetCardView*> _pane_nav_cards() override {
        std::vector<SetCardView*> out;
        for (SetCardView* c : cards)
            if (_pane_passes_filters(c)) out.push_back(c);
        return out;
    }
    int _pane_nav_index() override { return nav; }
    void _pane_nav_move(int delta) override { nav = std::clamp(nav + delta, 0, int(_pane_nav_cards().size()) - 1); }

    std::vector<SetCardView*> cards;
    std::vector<SetCardView*> hidden;
    std::int64_t slots_reviewed = 0;
    bool applies = true;
    int guard_said_no = 0, summaries = 0, ticked = 0, autopicks = 0, materialized = 0, nav = -1;
};

// The two vectors run oldest first and belong together by position. times may be shorter than
// files, which stands for a batch whose time is unknown; redo without a value means nothing to
// redo.
class FakeUndo final : public plx_ui::UndoHistoryHost {
public:
    std::vector<std::int64_t> _undo_batch_files() const override { return files; }
    std::vector<double> _undo_batch_times() const override { return times; }
    std::optional<std::int64_t> _redo_newest_files() const override { return redo; }
    void _undo_newest() override { ++undos; }
    void _redo_newest() override { ++redos; }
    std::vector<std::int64_t> files;
    std::vector<double> times;
    std::optional<std::int64_t> redo;
    int undos = 0, redos = 0;
};

class FakeMarks final : public plx_test::UnofferedResultsHost {
public:
    // A test sets just the first figure; the second follows as ten times it and the third stays 1.
    std::tuple<std::int64_t, std::int64_t, std::int64_t> _marked_now() const override { return {marked, marked * 10, 1}; }
    // The comma counts the call and then answers true, as a host that carried the action out.
    bool _batch_apply_rule() override { return ++applied, true; }
    bool _batch_deselect() override { return ++deselected, true; }
    bool _toggle_show_paths(bool on) override { return toggled.push_back(on), true; }
    std::int64_t marked = 0;
    int applied = 0, deselected = 0;
    std::vector<bool> toggled;
};

// Each set pairs a file under /a/ with one under /b/, so marking in /b/ can touch one file in
// every set. The paths need not exist on disk.
std::vector<plx_models::PhotoSet> sets_of_two(int n) {
    std::vector<plx_models::PhotoSet> sets;
    for (int i = 0; i < n; ++i)
        sets.push_back(plain_set({file(QStringLiteral("/a/%1.jpg").arg(i), 100), file(QStringLiteral("/b/%1.jpg").arg(i), 100)}));
    return sets;
}

// Puts the pane of a real window on top of fake hosts. The window keeps its own result list, scan
// flag, lists and widgets, while cards, undo batches and mark counts come from the fakes a test
// fills in.
class ChoicesPaneTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Set before the window is built, so that rows and bars take their final state without an
        // animation the checks would have to wait for.
        plx_ui::REDUCE_MOTION().set(true);
        w = window();
        w->show();
        p = &w->side_panel();
        // The fakes go in before the pane is ensured, so that whatever it asks while being built
        // already reaches them.
        p->review = &review;
        p->undo_history = &undo;
        p->results = &marks;
        p->realtime_available = [this] { return notifier; };
        p->_ensure_pane(QStringLiteral("choices"));
    }
    void TearDown() override {
        // The panel lets go of the fakes while they still exist, and results goes back to the
        // window itself, before the window is destroyed.
        p->review = nullptr;
        p->undo_history = nullptr;
        p->results = w.get();
        w.reset();
        // Ignored pairs are kept for the whole process; without this a test that adds some would
        // change the next one's count.
        plx_grouping::_ignore_pairs_clear();
        ShellTest::TearDown();
    }
    // Cards over the shown sets; `reviewed` of them reviewed.
    void cards_for(int reviewed) {
        // Rebuilds the cards in the order of the shown sets, the first ones reviewed. It has to be
        // called again after each show_sets, and before a test fills review.hidden, since that
        // list holds pointers to these cards.
        owned.clear();
        review.cards.clear();
        int i = 0;
        for (const plx_models::SetPtr& set : *w->results.current_groups) {
            owned.push_back(std::make_unique<FakeCard>(set, i++ < reviewed));
            review.cards.push_back(owned.back().get());
        }
    }
    PanelRow* row(const char* key) { return p->pn_rows.row(QString::fromLatin1(key)); }
    QString text_of(const char* name) { return p->pn<QLabel>(QString::fromLatin1(name))->text(); }
    // Reads the visible lines only, each as its name and its button's text, so that a hidden
    // leftover line does not count.
    QStringList undo_texts() {
        QStringList out;
        for (const auto& line : p->pn_undo_rows)
            if (shown(line)) out << line->name_label()->text() + " | " + line->action_button()->text();
        return out;
    }
    // Lists every toast the window still owns, older ones included. Tests therefore look for a
    // text with contains instead of comparing the whole list.
    QStringList toast_texts() const {
        QStringList out;
        for (auto* toast : w->findChildren<plx_ui::Toast*>()) out << toast->text_label()->text();
        return out;
    }

    // Declared before the fakes and so destroyed after them if left to the destructor; TearDown
    // resets it by hand to have the window go first.
    std::unique_ptr<plx_ui::MainWindow> w;
    SidePanel* p = nullptr;
    FakeReview review;
    FakeUndo undo;
    FakeMarks marks;
    bool notifier = true;
    std::vector<std::unique_ptr<FakeCard>> owned;
};

}  // namespace

// ---- Review part ---------------------------------------------------------------------------

TEST_F(ChoicesPaneTest, WithoutAResultThePaneIsEmptyLockedAndHasNothingToWalk) {
    // No sets were shown, so this is the state after a start: the empty note appears together with
    // the body, whose rows are locked rather than hidden.
    p->_refresh_choices_pane();
    EXPECT_TRUE(shown(p->pn<QWidget>(QStringLiteral("pn_rev_empty"))));
    auto* body = p->pn<QWidget>(QStringLiteral("pn_rev_body"));
    EXPECT_TRUE(shown(body));
    EXPECT_EQ(row("autopick")->main_area()->property("locked").toString(), "true");
    EXPECT_EQ(text_of("pn_rev_pct"), "");
    EXPECT_EQ(p->pn<plx_ui::PanelBar>(QStringLiteral("pn_rev_bar"))->fill_of(0), 0);
    EXPECT_EQ(row("reviewed")->value(), "0 of 0");
    // With no sets at all the row gives the same reason as when each of them has been reviewed.
    EXPECT_EQ(row("next_unreviewed")->reason(), "Nothing left — every set has been reviewed.");
}

TEST_F(ChoicesPaneTest, TheReviewedShareAtItsExtremes) {
    struct Case {
        int total, reviewed, in_slots;
        const char* pct;
        const char* done_of;
        bool left;
    };
    // Rounding must not claim too much at either end. 1 of 300 is 0.33 % and reads <1%, not 0%;
    // 198 cards plus 1 slot of 200 is 99.5 % and reads >99%, since 100% is kept for a finished
    // review.
    const Case cases[] = {
        {300, 1, 0, "<1%", "1 of 300", true},
        {200, 198, 1, ">99%", "199 of 200", true},   // a reviewed slot counts too
        {4, 4, 0, "100%", "4 of 4", false},
        {1200, 600, 0, "50%", "600 of 1,200", true},
    };
    for (const Case& c : cases) {
        show_sets(*w, sets_of_two(c.total));
        cards_for(c.reviewed);
        review.slots_reviewed = c.in_slots;
        p->_refresh_review_pane();
        EXPECT_EQ(text_of("pn_rev_pct"), c.pct) << c.total;
        EXPECT_EQ(row("reviewed")->value(), c.done_of);
        // An empty reason means the row can be used, so it has to be empty exactly when a set is
        // left to review.
        EXPECT_EQ(row("next_unreviewed")->reason().isEmpty(), c.left) << c.total;
        EXPECT_FALSE(shown(p->pn<QWidget>(QStringLiteral("pn_rev_empty"))));
    }
}

TEST_F(ChoicesPaneTest, SetsNeverAutoPickedAreCountedOutOfAutoPick) {
    std::vector<plx_models::PhotoSet> sets = sets_of_two(3);
    // The fourth set carries a label that auto-pick passes over, leaving 3 to pick from while the
    // note still speaks of all 4.
    sets.push_back(labelled({file("/c/1.jpg", 1), file("/c/2.jpg", 1)}, QStringLiteral("burst")));
    show_sets(*w, std::move(sets));
    p->_refresh_review_pane();
    EXPECT_EQ(row("autopick")->value(), "3 sets");
    auto* never = p->pn<QLabel>(QStringLiteral("pn_never_auto"));
    EXPECT_TRUE(shown(never));
    EXPECT_TRUE(never->text().startsWith("1 of those 4 are never auto-picked")) << never->text().toStdString();

    // A new result without a labelled set has to hide the note again and use the singular.
    show_sets(*w, sets_of_two(1));
    p->_refresh_review_pane();
    EXPECT_EQ(row("autopick")->value(), "1 set");
    EXPECT_FALSE(shown(never));
}

TEST_F(ChoicesPaneTest, UndoLinesNewestFirstWithRedoOnlyWhileRoomIsLeft) {
    // Batch times are seconds with a fraction, so the clock's milliseconds are divided by 1000.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    struct Case {
        std::vector<std::int64_t> files;
        std::vector<double> times;
        std::optional<std::int64_t> redo;
        QStringList want;
    };
    // There are three lines in all, and undo batches take them first. In the first case the batch
    // from 7200 s ago falls off the end and the redo finds no room; 120 s reads as 2 min, 600 s as
    // 10 min and 5 s as just now.
    const Case cases[] = {
        // Four batches and one undone: three undo lines, no redo line.
        {{1, 2, 3, 1'500}, {now - 7200, now - 600, now - 120, now - 5}, 4,
         {"1,500 files · just now | undo", "3 files · 2 min ago | undo", "2 files · 10 min ago | undo"}},
        // Nothing to undo, one undone batch: its time is unknown.
        {{}, {}, 1, {"1 file · put back — | redo"}},
        // A batch without its time.
        {{7}, {}, 2, {"7 files · — | undo", "2 files · put back — | redo"}},
        {{}, {}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        undo.files = c.files;
        undo.times = c.times;
        undo.redo = c.redo;
        p->_refresh_undo_rows();
        EXPECT_EQ(undo_texts(), c.want) << undo_texts().join(" / ").toStdString();
        EXPECT_EQ(shown(p->pn<QWidget>(QStringLiteral("pn_undo_sec"))), !c.want.isEmpty());
    }
}

TEST_F(ChoicesPaneTest, PressingAnyUndoLineUndoesTheNewestAndTheRedoLineRedoes) {
    show_sets(*w, sets_of_two(2));
    undo.files = {3, 4};
    undo.redo = 5;
    p->_refresh_review_pane();
    click(p->pn_undo_rows[1]->action_button());
    EXPECT_EQ(undo.undos, 1);
    click(p->pn_undo_rows[2]->action_button());
    EXPECT_EQ(undo.redos, 1);
    // An index past the last line is ignored, so the counts stay at 1 undo and 1 redo.
    p->_pn_undo_row(3);   // no such line
    EXPECT_EQ(undo.undos + undo.redos, 2);
}

TEST_F(ChoicesPaneTest, UndoLinesAreLockedWithoutAResultAndDuringAScan) {
    undo.files = {3};
    // The first pass has no result and the second has one with a scan running; either is enough to
    // lock the line.
    for (const bool scanning : {false, true}) {
        if (scanning) show_sets(*w, sets_of_two(2));
        w->scan._scanning = scanning;
        p->_refresh_review_pane();
        // A locked line still takes the click, but answers with a toast and leaves the undo host
        // alone.
        click(p->pn_undo_rows[0]->action_button());
        EXPECT_EQ(undo.undos, 0);
        EXPECT_TRUE(toast_texts().contains("Run a scan first — this works on what the scan found."));
    }
    w->scan._scanning = false;
}

TEST_F(ChoicesPaneTest, InvertAndMarkAFolderKeepOutOfGuardedViewsLabelledAndHiddenSets) {
    std::vector<plx_models::PhotoSet> sets = sets_of_two(3);
    sets.push_back(labelled({file("/c/1.jpg", 1), file("/c/2.jpg", 1)}, QStringLiteral("burst")));
    show_sets(*w, std::move(sets));
    cards_for(0);
    // Cards 0 to 2 are plain and card 3 is labelled; with card 1 hidden, just cards 0 and 2 remain
    // for the actions.
    review.hidden = {review.cards[1]};
    QComboBox* folders = p->combo_named(QStringLiteral("folder_filter_combo"));
    ASSERT_TRUE(folders);
    folders->addItem(QStringLiteral("b"), QStringLiteral("/b/"));

    // The unsure tab or another grouping: only the guard speaks.
    review.applies = false;
    p->_pn_invert_marks();
    // The folder just added is the last entry. A real folder is picked here so that the guard, not
    // a missing folder, is what stops the marking.
    folders->setCurrentIndex(folders->count() - 1);
    p->_pn_mark_folder();
    EXPECT_EQ(review.guard_said_no, 2);
    for (const auto& card : owned) EXPECT_EQ(card->inverted + card->marked_in, 0);

    review.applies = true;
    p->_pn_invert_marks();
    p->_pn_mark_folder();
    // Each pair is inverts and folder marks for one card. Cards 0 and 2 answer 2 flips each,
    // giving the toast's 4, and 1 mark each, giving its 2.
    const std::vector<std::pair<int, int>> want = {{1, 1}, {0, 0}, {1, 1}, {0, 0}};   // hidden, labelled left alone
    for (std::size_t i = 0; i < owned.size(); ++i)
        EXPECT_EQ(std::make_pair(owned[i]->inverted, owned[i]->marked_in), want[i]) << i;
    EXPECT_EQ(owned[0]->last_folder, "/b/");
    EXPECT_EQ(owned[0]->last_rule, "newest");
    // The summary is refreshed once for each action, not once for each card.
    EXPECT_EQ(review.summaries, 2);
    EXPECT_TRUE(toast_texts().contains("4 marks flipped"));
    EXPECT_TRUE(toast_texts().contains("2 copies marked in that folder"));

    // All folders: nothing is marked.
    folders->setCurrentIndex(0);
    p->_pn_mark_folder();
    EXPECT_EQ(owned[0]->marked_in, 1);
    EXPECT_TRUE(toast_texts().contains("Pick a folder in the filter bar first."));
    p->_refresh_review_pane();
    EXPECT_EQ(row("mark_folder")->value(), "");
}

TEST_F(ChoicesPaneTest, InvertWithoutCardsOnlyAsksForAScan) {
    // The missing result is checked before the guard, so neither the guard nor the summary is
    // reached.
    p->_pn_invert_marks();
    EXPECT_TRUE(toast_texts().contains("Run a scan first"));
    EXPECT_EQ(review.guard_said_no + review.summaries, 0);
}

TEST_F(ChoicesPaneTest, TheMarkFolderRowNamesTheFolderItsLastPartOrADriveRoot) {
    QComboBox* folders = p->combo_named(QStringLiteral("folder_filter_combo"));
    const std::pair<const char*, const char*> cases[] = {
        {"/photos/2024/", "2024"}, {"/photos/2024", "2024"}, {"/", "/"}, {"C:\\", "C:"}, {"D:\\Trips\\\\", "Trips"}};
    for (const auto& [folder, want] : cases) {
        folders->addItem(QStringLiteral("x"), QString::fromLatin1(folder));
        folders->setCurrentIndex(folders->count() - 1);
        p->_refresh_review_pane();
        EXPECT_EQ(row("mark_folder")->value(), want) << folder;
    }
}

TEST_F(ChoicesPaneTest, TheWalkToTheNextUnreviewedSetStartsAfterTheHighlightAndWraps) {
    show_sets(*w, sets_of_two(5));
    cards_for(0);
    owned[0]->tick_reviewed();
    owned[2]->tick_reviewed();
    // Hiding card 3 makes positions and cards differ: position 3 of the walk is card 4.
    review.hidden = {review.cards[3]};   // shown cards: 0 1 2 4
    struct Step {
        int from, to;
    };
    // Nothing highlighted yet: the walk starts at the second set.
    for (const Step s : {Step{-1, 1}, Step{1, 3}, Step{3, 1}, Step{0, 1}}) {
        // Positions 0 and 2 are reviewed, so from 1 the walk skips 2 and lands on 3; from 3 it
        // runs off the end, passes 0 and lands on 1.
        review.nav = s.from;
        p->go_to_next_unreviewed();
        EXPECT_EQ(review.nav, s.to) << s.from;
    }
    owned[1]->tick_reviewed();
    owned[4]->tick_reviewed();
    review.nav = 0;
    p->go_to_next_unreviewed();   // every shown set reviewed: nothing moves
    EXPECT_EQ(review.nav, 0);
}

TEST_F(ChoicesPaneTest, TheTickedRowsReachTheBatchBar) {
    show_sets(*w, sets_of_two(3));
    p->_refresh_review_pane();
    PanelRow* ticked = row("apply_ticked");
    // Before anything is ticked or marked, both rows name what is missing instead of acting.
    EXPECT_EQ(ticked->reason(), "Tick some sets first");
    EXPECT_EQ(row("invert")->reason(), "Nothing is marked yet");

    for (const auto& [n, value, tip] : {std::tuple{1, "1 set ticked", "Untick it"}, std::tuple{3, "3 sets ticked", "Untick all 3"}}) {
        review.ticked = n;
        marks.marked = 2;
        // Refreshes the rows that depend on ticks and marks without redrawing the whole review
        // part. Both reasons must clear here, as there are now ticked sets and 2 marks.
        p->_refresh_review_marks();
        EXPECT_EQ(ticked->value(), value);
        EXPECT_TRUE(ticked->is_on());
        EXPECT_TRUE(ticked->reason().isEmpty());
        EXPECT_EQ(ticked->tail()->toolTip(), tip);
        EXPECT_TRUE(row("invert")->reason().isEmpty());
    }
    // The row has two targets: its main area applies the rule to the ticked sets, its tail unticks
    // them. Each reaches the host once.
    click(ticked->main_area());
    EXPECT_EQ(marks.applied, 1);
    click(ticked->tail());
    EXPECT_EQ(marks.deselected, 1);
}

// ---- Rules part ----------------------------------------------------------------------------

TEST_F(ChoicesPaneTest, WithWatchingOffItsRowsAreInertAndTheLostLineHidden) {
    // The folder does not exist, which the pane treats as an unplugged drive.
    w->lists.folders = {QStringLiteral("/no/such/drive/photos")};
    for (const bool on : {false, true}) {
        w->scan_model.watch_cb->setChecked(on);
        p->_refresh_rules_pane();
        for (const char* key : {"watch_folders", "watch_every", "watch_how"}) {
            EXPECT_EQ(row(key)->reason(), on ? "" : "Watching is off") << key;
            // With watching off, toggling must leave the row closed. With it on the row opens, and
            // it is closed again below so that the next key starts from a closed state.
            p->_pn_toggle_row(QString::fromLatin1(key));
            EXPECT_EQ(row(key)->is_open(), on) << key;
            if (on) p->_pn_toggle_row(QString::fromLatin1(key));
        }
        auto* lost = p->pn<QLabel>(QStringLiteral("pn_watch_lost"));
        EXPECT_EQ(shown(lost), on);
        // The text is kept up to date in both passes; switching watching off hides the line but
        // does not empty it.
        EXPECT_EQ(lost->text(), "/no/such/drive/photos is unplugged — not being watched");
    }
    w->scan_model.watch_cb->setChecked(false);
    // The folder controls' watch hint is restated with the rows.
    ASSERT_TRUE(w->scan_model.watch_hint);
    // Stale text is planted and shown on purpose: the refresh has to hide the hint itself, not
    // rely on it being hidden already.
    w->scan_model.watch_hint->setText(QStringLiteral("stale"));
    w->scan_model.watch_hint->show();
    p->_refresh_rules_pane();
    EXPECT_TRUE(w->scan_model.watch_hint->isHidden());
}

TEST_F(ChoicesPaneTest, ProtectedListsShowFourAndTheirRemainder) {
    // Hidden pairs are skipped, so the result is what a user would see listed.
    const auto listed = [this](const char* name) {
        QStringList out;
        for (auto* pair : p->pn<QWidget>(QString::fromLatin1(name))->findChildren<plx_ui::PanelPair*>())
            if (!pair->isHidden()) out << pair->name_label()->text();
        return out;
    };
    struct Case {
        int dirs, files;
        const char* dirs_more;
        const char* files_more;
    };
    // Four entries are listed and the rest counted: 6 folders leave 2 over and 5 files leave 1,
    // while 4 fit without a remainder.
    for (const Case c : {Case{6, 0, "2 more protected folders…", ""}, Case{4, 5, "", "1 more protected folder…"},
                         Case{0, 2, "", ""}}) {
        w->lists.protected_dirs.clear();
        w->lists.protected_files.clear();
        for (int i = 0; i < c.dirs; ++i) w->lists.protected_dirs << QStringLiteral("/keep/d%1/").arg(i);
        for (int i = 0; i < c.files; ++i) w->lists.protected_files << QStringLiteral("/keep/f%1.jpg").arg(i);
        p->_refresh_rules_pane();
        // Pairs from the previous case are removed by deferred deletion, which has not run while
        // the test holds control. Without this, findChildren could still count them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(listed("pn_prot_lay").size(), std::min(c.dirs, 4));
        EXPECT_EQ(listed("pn_pfile_lay").size(), std::min(c.files, 4));
        if (c.dirs) {
            EXPECT_EQ(listed("pn_prot_lay").front(), "d0");
        }
        auto* dirs_more = p->pn<QPushButton>(QStringLiteral("pn_prot_more"));
        auto* files_more = p->pn<QPushButton>(QStringLiteral("pn_pfile_more"));
        EXPECT_EQ(shown(dirs_more) ? dirs_more->text() : QString(), c.dirs_more);
        EXPECT_EQ(shown(files_more) ? files_more->text() : QString(), c.files_more);
        EXPECT_EQ(row("prot_files")->reason(), c.files ? "" : "No photos are protected yet.");
        // The summary speaks of protected folders only.
        EXPECT_EQ(shown(p->pn<QWidget>(QStringLiteral("pn_prot_sum"))), c.dirs > 0);
        if (c.dirs) {
            // Opening the row brings up the full sentence. It counts 0 files because there is no
            // result, and the row is closed again so that the next case's click opens it.
            click(row("prot_dirs")->main_area());
            EXPECT_EQ(p->pn<QLabel>(QStringLiteral("pn_prot_sum"))->text(),
                      QStringLiteral("0 files here will never be removed · from %1 folders").arg(c.dirs));
            click(row("prot_dirs")->main_area());
        }
        EXPECT_EQ(row("prot_dirs")->value(), c.dirs ? QString::number(c.dirs) : QString());
    }
}

TEST_F(ChoicesPaneTest, ArchiveMembersShowOnlyWhenTheResultHasSome) {
    QTemporaryDir dir;
    const QString zip = dir.filePath("a.zip");
    write_file(zip, "PK");
    show_sets(*w, sets_of_two(2));
    p->_refresh_rules_pane();
    EXPECT_FALSE(shown(row("zipped")));
    // The part before > is the archive, the part after it the member. Both members share one
    // archive, so the pair is 1 archive and 2 copies; the plain file counts towards neither.
    show_sets(*w, {plain_set({file(zip + ">x.jpg", 1), file(zip + ">y.jpg", 1), file("/a/z.jpg", 1)})});
    EXPECT_EQ(p->_panel_zip_count(), std::make_pair(std::int64_t(1), std::int64_t(2)));
    p->_refresh_rules_pane();
    EXPECT_TRUE(shown(row("zipped")));
    EXPECT_EQ(row("zipped")->value(), "2 copies inside 1 ZIP files");
}

TEST_F(ChoicesPaneTest, OverALargeResultTheProtectedAndArchiveCountsComeFromThePoolForTheCurrentLists) {
    QTemporaryDir dir;
    const QString zip = dir.filePath("a.zip");
    write_file(zip, "PK");
    std::vector<plx_models::SetPtr> sets;
    // This many sets would still be counted at once. The archive set added after the loop takes
    // the result over the limit and sends both counts to the pool.
    for (std::size_t i = 0; i < plx_ui::REPORT_SYNC_MAX_SETS; ++i)
        sets.push_back(std::make_shared<const plx_models::PhotoSet>(plain_set(
            {file(QStringLiteral("/keep/a/%1.jpg").arg(i), 1), file(QStringLiteral("/b/%1.jpg").arg(i), 1)})));
    sets.push_back(std::make_shared<const plx_models::PhotoSet>(plain_set({file(zip + ">x.jpg", 1), file(zip + ">y.jpg", 1)})));
    w->results.current_groups = plx_ui::make_set_list(std::move(sets));
    // Matches none of the files, so if this first count were shown later it would read 0 and be
    // told apart from the right one.
    w->lists.protected_dirs = {QStringLiteral("/keep/none/")};
    p->_refresh_rules_pane();
    click(row("prot_dirs")->main_area());
    EXPECT_EQ(text_of("pn_prot_sum"), "counting…");
    EXPECT_FALSE(shown(row("zipped")));
    // The lists change before the first count is in: only the new lists' count is shown.
    w->lists.protected_dirs = {QStringLiteral("/keep/a/")};
    // The refresh has to start over for the new list and must not take the answer already under
    // way.
    p->_refresh_rules_pane();
    EXPECT_EQ(text_of("pn_prot_sum"), "counting…");
    QElapsedTimer waited;
    waited.start();
    // The two counts end independently, so both flags are watched, with 30 seconds as the limit.
    while ((p->_prot_summary_pending || p->_zip_pending) && waited.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    // Each set of the loop has one file under /keep/a/, so the figure equals REPORT_SYNC_MAX_SETS;
    // changing that constant changes this text.
    EXPECT_EQ(text_of("pn_prot_sum"), "5,000 files here will never be removed · from 1 folder");
    EXPECT_TRUE(shown(row("zipped")));
    EXPECT_EQ(row("zipped")->value(), "2 copies inside 1 ZIP files");
}

TEST_F(ShellTest, WithoutTheChangeNotifierRealTimeIsOffAndAStoredOneShowsAutomatic) {
    // Its own window: the combo's items are fixed when the pane is built.
    write_settings(R"({"watch_mode": "realtime"})");
    const auto w = window();
    SidePanel& p = w->side_panel();
    // Has to be replaced before the pane is ensured, because the answer is read when the combo is
    // filled.
    p.realtime_available = [] { return false; };
    p._ensure_pane(QStringLiteral("choices"));
    auto* mode = p.pn<QComboBox>(QStringLiteral("pn_watch_mode"));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->currentText(), "Automatic (recommended)");
    const auto* model = qobject_cast<QStandardItemModel*>(mode->model());
    // Entry 1 is real time. It stays in the list but cannot be chosen, and the combo shows the
    // automatic entry in place of the stored mode.
    EXPECT_FALSE(model->item(1)->isEnabled());
    p._refresh_rules_pane();
    // The chips mirror the combo entry by entry, so the disabled state, the tooltip and the
    // current choice have to agree with it.
    plx_ui::ChipHost* chips = p.chip_host_of(p.pn_peek(QStringLiteral("pn_watch_mode_chips")));
    ASSERT_EQ(chips->chips.size(), 3u);
    EXPECT_FALSE(chips->chips[1]->isEnabled());
    EXPECT_EQ(chips->chips[1]->toolTip(), mode->toolTip());
    EXPECT_TRUE(chips->chips[0]->isChecked());
    w->close();
}

TEST_F(ChoicesPaneTest, AnIgnoredPairsCrossOpensTheManagerAndLeavesThePair) {
    p->_refresh_rules_pane();
    EXPECT_EQ(row("ignored")->reason(), "No pairs have been ignored yet.");
    // Three files that are ignored together make 3 × 2 / 2 = 3 pairs.
    ASSERT_EQ(plx_grouping::_ignore_pairs_add({"/x/one.jpg", "/y/two.jpg", "/z/three.jpg"}), 3);
    p->_refresh_rules_pane();
    EXPECT_EQ(row("ignored")->value(), "3");
    auto pairs = p->pn<QWidget>(QStringLiteral("pn_ign_lay"))->findChildren<plx_ui::PanelPair*>();
    ASSERT_EQ(pairs.size(), 3);
    EXPECT_TRUE(pairs[0]->name_label()->text().contains(" \u2194 "));
    EXPECT_FALSE(shown(p->pn<QWidget>(QStringLiteral("pn_ign_more"))));
    // The manager opens (modal: closed again at once) and the pair stays.
    QString opened;
    // Queued before the cross is pressed, because opening the manager blocks in its own event
    // loop. The timer fires inside that loop and closes the dialog; without it the test would
    // hang.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened = dialog->metaObject()->className();
            dialog->reject();
        }
    });
    emit pairs[0]->acted();
    EXPECT_FALSE(opened.isEmpty());
    // Pressing the cross alone removes nothing, so the 3 pairs are still there.
    EXPECT_EQ(plx_grouping::_ignore_pairs_count(), 3);
}

TEST_F(ChoicesPaneTest, SwitchesFlipAndSayOnOrOffAndTheScheduleReadsNotScheduled) {
    p->_refresh_rules_pane();
    EXPECT_EQ(row("sched")->value(), "Not scheduled");
    EXPECT_FALSE(row("sched")->is_on());
    // Reads the present value instead of assuming a default, so the test holds whichever way the
    // switch starts.
    const bool zip = w->_settings_attrs()._backup_zip;
    p->_pn_toggle_backup_zip();
    EXPECT_EQ(w->_settings_attrs()._backup_zip, !zip);
    EXPECT_EQ(row("backup_zip")->value(), zip ? "off" : "on");
    p->_pn_toggle_sched();
    EXPECT_TRUE(w->sched._sched_enabled);
    EXPECT_TRUE(row("sched")->is_on());
    p->_pn_toggle_sched();

    ASSERT_TRUE(w->_paths_action);
    const bool paths = w->_paths_action->isChecked();
    // The view switch changes the menu action and tells the results host the new state, once.
    p->_pn_toggle_view(QStringLiteral("show_paths"));
    EXPECT_EQ(w->_paths_action->isChecked(), !paths);
    EXPECT_EQ(marks.toggled, std::vector<bool>{!paths});
}

TEST_F(ChoicesPaneTest, KeepRuleChipsLockWithoutALiveResultWhileTheRestStaysUsable) {
    p->_refresh_rules_pane();
    plx_ui::ChipHost* chips = p->chip_host_of(p->pn_peek(QStringLiteral("pn_keep_chips")));
    ASSERT_TRUE(chips);
    ASSERT_GE(chips->chips.size(), 2u);
    QComboBox* rule = w->scan_model.rule_combo;
    const int before = rule->currentIndex();
    EXPECT_EQ(chips->chips[1]->property("locked").toString(), "true");
    // A locked chip takes the click but must leave the rule combo where it was.
    click(chips->chips[1]);
    EXPECT_EQ(rule->currentIndex(), before);
    EXPECT_TRUE(row("keep_rule")->is_on());
    // The rest of the rules part acts without a result.
    p->_pn_toggle_row(QStringLiteral("keep_rule"));
    EXPECT_TRUE(row("keep_rule")->is_open());
    EXPECT_NE(row("backup_zip")->main_area()->property("locked").toString(), "true");

    show_sets(*w, sets_of_two(2));
    p->_refresh_rules_pane();
    EXPECT_EQ(chips->chips[1]->property("locked").toString(), "false");
    click(chips->chips[1]);
    // Chip and combo share their positions, so pressing chip 1 selects rule 1 and the row repeats
    // the combo's text.
    EXPECT_EQ(rule->currentIndex(), 1);
    EXPECT_EQ(row("keep_rule")->value(), rule->currentText());
}

TEST_F(ChoicesPaneTest, FocusKeepRuleOpensTheCollapsedPanelOnTheRuleChips) {
    show_sets(*w, sets_of_two(2));
    p->_refresh_rules_pane();
    // Starts from a closed panel, so that opening it is left to focus_keep_rule.
    if (w->_sidebar_is_open()) w->_toggle_sidebar();
    ASSERT_TRUE(w->focus_keep_rule());
    EXPECT_TRUE(w->_sidebar_is_open());
    EXPECT_EQ(p->panel_tabs->index(), 2);
    EXPECT_TRUE(row("keep_rule")->is_open());
    plx_ui::ChipHost* chips = p->chip_host_of(p->pn_peek(QStringLiteral("pn_keep_chips")));
    // Qt reports a focus widget only for an active window, so the window is activated and its
    // events delivered before the focus is read.
    w->activateWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), chips->chips[std::size_t(w->scan_model.rule_combo->currentIndex())].data());
}

// ---- Pictures -------------------------------------------------------------------------------

TEST_F(ShellTest, ChoicesPaneSnapshots) {
    plx_ui::REDUCE_MOTION().set(true);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    for (const Theme theme : {Theme::dark, Theme::light}) {
        write_settings(theme == Theme::light ? R"({"theme": "light"})" : R"({"theme": "dark"})");
        const auto w = window();
        plx_test::use_theme(theme);
        SidePanel& p = w->side_panel();
        FakeUndo undo;
        // Two batches and a redo fill the three lines, so the picture shows both kinds.
        undo.files = {12, 3};
        undo.times = {now - 1800, now - 30};
        undo.redo = 4;
        p.undo_history = &undo;
        std::vector<plx_models::PhotoSet> sets = sets_of_two(40);
        sets.push_back(labelled({file("/c/1.jpg", 1), file("/c/2.jpg", 1)}, QStringLiteral("burst")));
        show_sets(*w, std::move(sets));
        // Five folders, one more than the list shows, so the remainder button is in the picture as
        // well.
        w->lists.protected_dirs = {"/home/me/Pictures/Family", "/media/usb/Archive", "/srv/a", "/srv/b", "/srv/c"};
        EXPECT_FALSE(plx_test::render_screen(*w, QStringLiteral("choices_pane-history"), theme, QSize(1280, 1300), [&] {
                         p.panel_tabs->set_index(2);
                         p._refresh_choices_pane();
                         click(p.pn_rows.row(QStringLiteral("prot_dirs"))->main_area());
                     }).isNull());
        // The fake is declared after the window and would be destroyed before it, so the panel has
        // to let go of it first.
        p.undo_history = nullptr;
        w->close();
        clean();
    }
}
