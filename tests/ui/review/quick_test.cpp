// The set cards' quick actions with fake cards and viewers: clean, keep best
// and burst thinning, the compare pass across a page boundary, the
// difference pair, the "not duplicates" questions and their writes, the
// inspector's callbacks and the one-file "Delete…".

#include "render_fakes.h"

#include "engine/grouping/ignored_pairs.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/host/removal_request_host.h"
#include "ui/kit/host/viewers.h"
#include "ui/review/quick.h"
#include "ui/review/view_host.h"

#include <gtest/gtest.h>

#include <deque>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// The records differ in path alone: size, dimensions and time are the same for all of them. Where
// a test expects a.jpg to be kept and the others marked, no file has the better picture data, so
// changing one of these values here can move the choice in many tests.
PhotoPtr rec(const QString& path) {
    return plx_models::make_photo({.path = path, .size = 100, .width = 10, .height = 10, .mtime = 1.0});
}

// Builds paths from the set number and a letter, so set_of(2, 3) holds /s2/a.jpg, /s2/b.jpg and
// /s2/c.jpg. The letter is 'a' plus the index, which leaves the alphabet past 26 members. An empty
// label gives a plain set of copies; a label such as "burst", "gps" or "faces" gives a related
// set, which the controller treats differently.
PhotoSet set_of(int i, int n, const QString& label = {}, const QString& ext = QStringLiteral("jpg")) {
    PhotoList m;
    for (int k = 0; k < n; ++k) m.push_back(rec(QStringLiteral("/s%1/%2.%3").arg(i).arg(QChar(u'a' + k)).arg(ext)));
    return label.isEmpty() ? PhotoSet::plain(std::move(m)) : PhotoSet::related(std::move(m), label);
}

// Stands in for the real windows: it logs what it was asked to open and returns at once, so a test
// can run a whole compare pass without an event loop waiting for a user.
class FakeViewers final : public Viewers {
public:
    int open_preview(QWidget*, const PreviewRequest& r) override {
        previews.push_back(r);
        return 0;
    }
    void open_slideshow(QWidget*, const PhotoSet&) override { ++slideshows; }
    // Both paths go into one string, left first, so a test checks the order of the pair as well as
    // its members.
    void open_diff(QWidget*, const PhotoPtr& a, const PhotoPtr& b) override { diffs << a->path + u'|' + b->path; }
    // The request is logged even when no answer is queued; the default outcome then stands for a
    // window closed without a decision. The answer is copied out before pop_front, because the pop
    // destroys the queued function.
    CompareOutcome open_compare(QWidget*, const CompareRequest& r) override {
        compares.push_back(r);
        if (answers.empty()) return {};
        const auto answer = answers.front();
        answers.pop_front();
        return answer(r);
    }
    std::vector<PreviewRequest> previews;
    std::vector<CompareRequest> compares;
    // Functions rather than ready outcomes, so an answer can pick its photos from the request it
    // receives. One is used up per compare window, in order.
    std::deque<std::function<CompareOutcome(const CompareRequest&)>> answers;
    QStringList diffs;
    int slideshows = 0;
};

// Records removal requests and deletes nothing. The on_call hook runs inside delete_selected,
// which lets a test read the marks as they stand at the moment of the request.
class FakeRemoval final : public RemovalRequestHost {
public:
    void delete_selected(const ViewerRemoval& r) override {
        requests.push_back(r);
        // Calling an empty std::function throws, so a test that sets no hook needs this check.
        if (on_call) on_call();
    }
    std::vector<ViewerRemoval> requests;
    std::function<void()> on_call;
};

// The controller uses two of these methods in the tests, the chooser and the delete; they record
// what they got. The others return neutral answers because the interface demands them.
class FakeFooter final : public FooterHost {
public:
    FooterBar* _footer() override { return nullptr; }
    bool _deep_refine_pending() const override { return false; }
    bool _can_undo() const override { return false; }
    std::optional<QString> _active_chip_key() const override { return std::nullopt; }
    int _protected_count() const override { return 0; }
    void _after_summary() override {}
    void _repaint_scan_chrome() override {}
    // The list describes the latest call alone, while deletes counts calls over the whole test. A
    // null card list still counts as a call but leaves the list empty.
    void delete_selected(const std::vector<InfoRef>* cards, bool force_move, bool allow_last) override {
        deleted.clear();
        if (cards)
            for (const auto& c : *cards) deleted << c.info->path;
        last_allowed = allow_last;
        moved = force_move;
        ++deletes;
    }
    // Returns whatever the test put in choice. Left unset, it acts as a user who cancels the
    // chooser, and the offered files are recorded either way.
    std::optional<ActionChoice> _choose_action(const std::vector<InfoRef>& cards, const QString&) override {
        offered.clear();
        for (const auto& c : cards) offered << c.info->path;
        return choice;
    }
    void _set_move_destination(const QString&) override {}
    void _save_out(const std::vector<InfoRef>&, const QString&, const QString&) override {}
    void undo_last() override {}
    void _show_history() override {}
    QStringList offered, deleted;
    std::optional<ActionChoice> choice;
    bool last_allowed = false, moved = false;
    int deletes = 0;
};

// An asker that answers from a queue (Cancel when empty).
class AnsweringAsker final : public Asker {
public:
    // The question is stored before the answer is looked up, so a cancelled question can be
    // inspected too.
    QMessageBox::StandardButton ask(QWidget*, const AskRequest& r) override {
        asked.push_back(r);
        if (answers.empty()) return QMessageBox::Cancel;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::vector<AskRequest> asked;
    std::deque<QMessageBox::StandardButton> answers;
};

// Wires a QuickController to fakes for its windows, questions and writes, while the rendering,
// selection and model come from the shared rig. Tests call show() first, then trigger an action
// and read the marks, toasts and recorded requests.
class Quick : public ::testing::Test {
protected:
    Quick() {
        // The tests compare whole English sentences, so the language has to be fixed before any
        // text is made.
        plx_i18n::set_language(QStringLiteral("en"));
        QuickHosts qh;
        qh.model = &rig.model;
        qh.render = rig.render.get();
        qh.selection = rig.selection.get();
        qh.controls = &rig.controls;
        qh.protection = &rig.protection;
        qh.toasts = &rig.toasts;
        qh.asker = &asker;
        qh.viewers = &viewers;
        qh.footer = &footer;
        qh.removal = &removal;
        // Writes each unordered pair once by pairing a path with those after it, and returns the
        // number of pairs: 4 paths give 4 * 3 / 2 = 6. Two paths give one pair, and a single path
        // writes nothing.
        qh.ignore_add = [this](const QStringList& paths) {
            for (int i = 0; i < paths.size(); ++i)
                for (int j = i + 1; j < paths.size(); ++j) written.emplace_back(paths[i], paths[j]);
            return std::int64_t(paths.size() * (paths.size() - 1) / 2);
        };
        // Runs the real grouping filter over the pairs written so far. A confirmed "not
        // duplicates" therefore changes the sets as the stored pairs demand, and the tests can
        // check splits and shrunken sets.
        qh.ignore_filter = [this](plx_models::ScanResult sets) {
            return plx_grouping::filter_ignored_groups_with(std::move(sets), written);
        };
        qh.can_open = [this](const QString& path) { return !unreadable.contains(path); };
        qh.forget_marks = [this](const QStringList& paths) {
            forgotten << paths;
            return 0;
        };
        quick = std::make_unique<QuickController>(std::move(qh));
        // The render side holds a plain pointer to the controller, with no ownership.
        rig.render->quick = quick.get();
    }
    // The destructor body runs before the members are destroyed, so the pointer is cleared while
    // the controller still exists. Without this the rig, which is destroyed after quick, would
    // keep a dangling pointer.
    ~Quick() override { rig.render->quick = nullptr; }
    // Puts the same list in current_groups and _dup_groups, as on a fresh result, so that tests
    // can check that a write updates both. finish_page then completes the page; the cards are
    // looked up after that.
    void show(std::vector<PhotoSet> sets) {
        const SetListPtr list = make_set_list(std::move(sets));
        rig.model.current_groups = list;
        rig.model._dup_groups = list;
        rig.render->_render_all();
        rig.finish_page();
    }
    // Sorted, so expectations don't depend on the order in which the selection lists its cards.
    QStringList marked() {
        QStringList out;
        for (FileCardView* f : rig.selection->_marked_cards()) out << f->record()->path;
        out.sort();
        return out;
    }
    // Toasts are kept as "kind:text", for example "info:Noted — …". The result is an empty string
    // when none was shown.
    QString last_toast() const { return rig.toasts.shown.isEmpty() ? QString() : rig.toasts.shown.last(); }

    // The controller holds pointers to these members and its callbacks capture the fixture.
    // Members are destroyed in reverse order, so quick has to stay declared last.
    RenderRig rig;
    FakeViewers viewers;
    FakeRemoval removal;
    FakeFooter footer;
    AnsweringAsker asker;
    // Filled by ignore_add and read by ignore_filter, so it plays the part of the stored ignored
    // pairs.
    std::vector<plx_grouping::IgnoredPair> written;
    QSet<QString> unreadable;
    QStringList forgotten;
    std::unique_ptr<QuickController> quick;
};

// Marks are planted in three other places first: on cards 2 and 3, in a slot without a live card,
// and in another tab's memory. Cleaning set 1 must drop the first two kinds and leave the third.
TEST_F(Quick, CleanKeepsOnlyThisSetsExtrasForTheRemovalAndLeavesOtherTabsMemory) {
    show({set_of(1, 3), set_of(2, 3), set_of(3, 2)});
    rig.card(2)->file(0)->set_selected(true);
    rig.card(3)->file(1)->set_selected(true);
    // Slot 9 holds one marked file of 100 bytes, the size rec() gives. Both the marks and the byte
    // total must be emptied, or the totals would count a file that is no longer marked.
    rig.render->_virt_slots[9] = VirtSlot{(*rig.model.current_groups)[2], {rec("/x/y.jpg")}, 100, {}, {}};
    rig.model._dup_view_marks[1] = {QStringLiteral("/other/tab.jpg")};
    QStringList at_removal;
    // The marks are read from inside the request, since that is the state the removal works from.
    removal.on_call = [&] { at_removal = marked(); };

    quick->handle_quick(QStringLiteral("clean"), rig.card(1));

    ASSERT_EQ(removal.requests.size(), 1u);
    EXPECT_FALSE(removal.requests[0].expand_auto);
    EXPECT_EQ(at_removal, (QStringList{"/s1/b.jpg", "/s1/c.jpg"}));
    EXPECT_TRUE(rig.render->_virt_slots[9].sel.empty());
    EXPECT_EQ(rig.render->_virt_slots[9].sel_bytes, 0);
    EXPECT_EQ(rig.model._dup_view_marks[1], QSet<QString>{"/other/tab.jpg"});
}

TEST_F(Quick, KeepBestMarksTheExtrasOfABurstSetThatAutomaticMarkingLeaves) {
    show({set_of(1, 3, QStringLiteral("burst"))});
    // Automatic marking leaves a burst set alone because its files are different shots. The
    // explicit action below marks b and c of the same set.
    rig.card(1)->apply(true, QStringLiteral("smart"), {}, std::nullopt, false);
    EXPECT_TRUE(marked().isEmpty());
    quick->handle_quick(QStringLiteral("keepbest"), rig.card(1));
    EXPECT_EQ(marked(), (QStringList{"/s1/b.jpg", "/s1/c.jpg"}));
}

TEST_F(Quick, SkipUnmarksTheSetAndBurstThinningSaysWhatItDid) {
    show({set_of(1, 4, QStringLiteral("exif-date"))});
    rig.card(1)->file(1)->set_selected(true);
    quick->handle_quick(QStringLiteral("skip"), rig.card(1));
    EXPECT_TRUE(marked().isEmpty());

    quick->handle_quick(QStringLiteral("burstthin"), rig.card(1));
    EXPECT_EQ(last_toast(), QStringLiteral("warning:No bursts in this day — nothing to thin"));
    // The result is set by hand as bursts first, marked shots second: {2, 1} reads as 1 shot in 2
    // bursts.
    rig.card(1)->burst_result = {2, 1};
    quick->handle_quick(QStringLiteral("burstthin"), rig.card(1));
    EXPECT_EQ(last_toast(), QStringLiteral("info:Marked 1 extra shot in 2 bursts"));
    rig.card(1)->burst_result = {1, 3};
    quick->handle_quick(QStringLiteral("burstthin"), rig.card(1));
    EXPECT_EQ(last_toast(), QStringLiteral("info:Marked 3 extra shots in 1 bursts"));
}

// ---- Compare ----

CompareOutcome keep_next(const CompareRequest& r) {
    // Keeps the first member, a.jpg for sets from set_of, and asks to go on to the next set. The
    // group must not be empty, since the index is not checked.
    CompareOutcome out;
    out.accepted = true;
    out.chosen = r.group.members[0];
    out.want_next = true;
    return out;
}

TEST_F(Quick, CompareNextBuildsTheNextPageAndStopsAtTheVeryEnd) {
    std::vector<PhotoSet> sets;
    // Thirteen sets are one more than the page of 12, so going on from the last card has to cross
    // a page boundary.
    for (int i = 1; i <= 13; ++i) sets.push_back(set_of(i, 2));
    show(std::move(sets));
    ASSERT_EQ(rig.render->live_cards().size(), 12u);
    viewers.answers = {keep_next, keep_next};

    quick->handle_quick(QStringLiteral("compare"), rig.render->live_cards().back());
    // One window so far: the next page is still being built, and the pass waits for finish_page
    // before it opens set 13.
    ASSERT_EQ(viewers.compares.size(), 1u);
    EXPECT_EQ(viewers.compares[0].set_no, 12);
    EXPECT_EQ(viewers.compares[0].set_total, 13);
    // The count is taken when the window opens, before this set's own choice is marked, so it
    // still includes set 12.
    EXPECT_EQ(viewers.compares[0].unresolved, 13);
    rig.finish_page();   // the next page, then the pass goes on in it
    ASSERT_EQ(viewers.compares.size(), 2u);
    EXPECT_EQ(viewers.compares[1].group.members[0]->path, QStringLiteral("/s13/a.jpg"));
    EXPECT_EQ(viewers.compares[1].set_no, 13);
    EXPECT_EQ(viewers.compares[1].unresolved, 12);   // set 12 has its mark now
    EXPECT_EQ(last_toast(), QStringLiteral("info:That was the last set"));
    EXPECT_EQ(marked(), (QStringList{"/s12/b.jpg", "/s13/b.jpg"}));
}

TEST_F(Quick, CompareOutcomesOnCircumstanceSetsAndCopiesNotShown) {
    show({set_of(1, 3, QStringLiteral("gps")), set_of(2, 3)});
    // keep_next also asks for the next set, so a pass that wrongly went on after the refusal would
    // open a second window.
    viewers.answers = {keep_next};
    quick->handle_quick(QStringLiteral("compare"), rig.card(1));
    EXPECT_EQ(last_toast(),
              QStringLiteral("info:These are different photos grouped together — there is no copy to keep or mark here."));
    EXPECT_EQ(viewers.compares.size(), 1u);   // no pass onward after a refusal
    EXPECT_TRUE(marked().isEmpty());

    viewers.answers = {[](const CompareRequest&) {
        CompareOutcome out;
        out.accepted = true;
        // The first path belongs to no card, so the pair can't be kept as a whole and the warning
        // is shown.
        out.keep_both = std::pair{rec("/elsewhere/a.jpg"), rec("/s2/b.jpg")};
        return out;
    }};
    quick->handle_quick(QStringLiteral("compare"), rig.card(2));
    EXPECT_TRUE(last_toast().startsWith(QStringLiteral("warning:Those copies aren't both shown yet")));

    viewers.answers = {[](const CompareRequest& r) {
        CompareOutcome out;
        out.accepted = true;
        // Keeping a and c of the trio leaves b as the one copy to mark.
        out.keep_both = std::pair{r.group.members[0], r.group.members[2]};
        return out;
    }};
    quick->handle_quick(QStringLiteral("compare"), rig.card(2));
    EXPECT_EQ(marked(), QStringList{"/s2/b.jpg"});
}

// ---- Difference ----

TEST_F(Quick, TheDifferencePairComesFromTheFirstEightCandidatesOnly) {
    show({set_of(1, 10)});
    // Files a to h can't be opened while i and j can. The expected toast shows that the search
    // gives up after eight candidates instead of trying the last two.
    for (int k = 0; k < 8; ++k) unreadable.insert(QStringLiteral("/s1/%1.jpg").arg(QChar(u'a' + k)));
    quick->handle_quick(QStringLiteral("diff"), rig.card(1));
    EXPECT_TRUE(viewers.diffs.isEmpty());
    EXPECT_EQ(last_toast(), QStringLiteral("info:Need at least 2 photos to diff"));

    struct Case {
        const char* name;
        // Indexes into the set: 3 is d.jpg and 5 is f.jpg.
        std::vector<int> marks;
        QSet<QString> unreadable;
        QString want;   // empty: the toast
    };
    // Marked files are taken at their word: if one of them doesn't open, no other file replaces
    // it. With e marked and a unreadable, the partner is b, and the marked file comes first
    // although it stands later in the set.
    const std::vector<Case> cases = {
        {"no marks: first two that open", {}, {"/s1/a.jpg"}, "/s1/b.jpg|/s1/c.jpg"},
        {"two marked", {3, 5}, {}, "/s1/d.jpg|/s1/f.jpg"},
        {"two marked, one unreadable", {3, 5}, {"/s1/f.jpg"}, {}},
        {"one marked and the first other that opens", {4}, {"/s1/a.jpg"}, "/s1/e.jpg|/s1/b.jpg"},
        {"one marked that does not open", {4}, {"/s1/e.jpg"}, {}},
    };
    for (const Case& c : cases) {
        // The cases share one card, so marks, unreadable paths, diffs and toasts are reset, or one
        // case would leak into the next.
        rig.card(1)->clear_all();
        for (int k : c.marks) rig.card(1)->file(k)->set_selected(true);
        unreadable = c.unreadable;
        viewers.diffs.clear();
        rig.toasts.shown.clear();
        quick->handle_quick(QStringLiteral("diff"), rig.card(1));
        if (c.want.isEmpty()) {
            EXPECT_TRUE(viewers.diffs.isEmpty()) << c.name;
            EXPECT_EQ(last_toast(), QStringLiteral("info:Need at least 2 photos to diff")) << c.name;
        } else {
            EXPECT_EQ(viewers.diffs, QStringList{c.want}) << c.name;
        }
    }
}

// ---- Not duplicates ----

TEST_F(Quick, NotDuplicatesOnAWholeSetAsksWithTheAllPairsButtonAndWritesEveryPair) {
    show({set_of(1, 4), set_of(2, 2)});
    quick->handle_quick(QStringLiteral("ignore"), rig.card(1));   // cancelled
    ASSERT_EQ(asker.asked.size(), 1u);
    // This refers into the asker's vector, which may reallocate on the next question, so it has to
    // be read before another action asks.
    const AskRequest& q = asker.asked[0];
    EXPECT_EQ(q.title, QStringLiteral("Not duplicates?"));
    EXPECT_EQ(q.text, QStringLiteral("Mark these 4 files as NOT duplicates? This writes 6 pairs permanently."));
    EXPECT_EQ(q.icon, QMessageBox::Warning);
    EXPECT_EQ(q.default_button, QMessageBox::Cancel);
    // No single pair was picked here, so there is no plain Yes button.
    EXPECT_EQ(q.buttons, QMessageBox::YesToAll | QMessageBox::Cancel);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(rig.model.current_groups->size(), 2u);

    asker.answers = {QMessageBox::YesToAll};
    quick->handle_quick(QStringLiteral("ignore"), rig.card(1));
    EXPECT_EQ(written.size(), 6u);
    ASSERT_EQ(rig.model.current_groups->size(), 1u);
    // Set 1 has gone from the list, so set 2 moves up to index 0.
    EXPECT_EQ((*rig.model.current_groups)[0]->members[0]->path, QStringLiteral("/s2/a.jpg"));
    EXPECT_EQ(rig.model._dup_groups->size(), 1u);
    EXPECT_EQ(forgotten.size(), 4);
    EXPECT_EQ(last_toast(), QStringLiteral("info:Noted — these files won't be matched together again"));

    // A circumstance set is not offered the question.
    show({set_of(3, 3, QStringLiteral("faces"))});
    quick->handle_quick(QStringLiteral("ignore"), rig.card(1));
    // Still the two questions from before: the refusal comes without asking.
    EXPECT_EQ(asker.asked.size(), 2u);
    EXPECT_TRUE(last_toast().contains(QStringLiteral("“Not duplicates” applies to matched copies only")));
}

TEST_F(Quick, OnePairOfATrioSaysWhetherTheSetSplit) {
    show({set_of(1, 3), set_of(2, 2)});
    asker.answers = {QMessageBox::Yes};
    EXPECT_TRUE(quick->ignore_one_pair(QStringLiteral("/s1/a.jpg"), QStringLiteral("/s1/b.jpg")));
    const AskRequest& q = asker.asked.back();
    // The question counts the whole set, 3 * 2 / 2 = 3 pairs, although a plain Yes writes just the
    // chosen one.
    EXPECT_EQ(q.text, QStringLiteral("Mark these 3 files as NOT duplicates? This writes 3 pairs permanently."));
    EXPECT_EQ(q.buttons, QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::Cancel);
    EXPECT_EQ(written.size(), 1u);
    // c still matches both: the set stays whole.
    EXPECT_EQ(rig.model.current_groups->size(), 2u);
    EXPECT_EQ(last_toast(), QStringLiteral("info:Noted — these two will not be matched again"));

    // A second pair cuts a off: the set shrinks, the number of sets stays.
    asker.answers = {QMessageBox::Yes};
    quick->ignore_one_pair(QStringLiteral("/s1/a.jpg"), QStringLiteral("/s1/c.jpg"));
    EXPECT_EQ(written.size(), 2u);
    ASSERT_EQ(rig.model.current_groups->size(), 2u);
    // With a-b and a-c ignored, a has no match left in the set; b and c stay together.
    EXPECT_EQ((*rig.model.current_groups)[0]->size(), 2u);
    EXPECT_EQ(rig.model._dup_groups->size(), 2u);
    EXPECT_EQ(last_toast(), QStringLiteral("info:Noted — these two will not be matched again"));
    // Marks are forgotten for files of the set that changed, not for those of set 2.
    EXPECT_TRUE(forgotten.contains(QStringLiteral("/s1/a.jpg")));
    EXPECT_FALSE(forgotten.contains(QStringLiteral("/s2/a.jpg")));

    // A pair of two: asked for one pair, without the all-pairs button; the
    // set goes.
    asker.answers = {QMessageBox::Yes};
    quick->ignore_one_pair(QStringLiteral("/s2/a.jpg"), QStringLiteral("/s2/b.jpg"));
    EXPECT_EQ(asker.asked.back().text,
              QStringLiteral("Mark these 2 files as NOT duplicates? This writes 1 pair permanently."));
    // In a set of two the chosen pair is the whole set, so an all-pairs button would offer the
    // same thing twice.
    EXPECT_EQ(asker.asked.back().buttons, QMessageBox::Yes | QMessageBox::Cancel);
    EXPECT_EQ(last_toast(), QStringLiteral("info:Noted — that set is no longer a match"));

    // The same path twice, or one missing: nothing asked.
    const auto asked = asker.asked.size();
    quick->ignore_one_pair(QStringLiteral("/s1/a.jpg"), QStringLiteral("/s1/a.jpg"));
    quick->ignore_one_pair({}, QStringLiteral("/s1/a.jpg"));
    EXPECT_EQ(asker.asked.size(), asked);
}

TEST_F(Quick, AllPairsOfOnePairsSetAreWritten) {
    show({set_of(1, 4)});
    asker.answers = {QMessageBox::YesToAll};
    quick->ignore_one_pair(QStringLiteral("/s1/a.jpg"), QStringLiteral("/s1/b.jpg"));
    // The call names a and b, but the YesToAll answer widens the write to the six pairs of the
    // set.
    EXPECT_EQ(written.size(), 6u);
    EXPECT_TRUE(rig.model.current_groups->empty());
    EXPECT_EQ(last_toast(), QStringLiteral("info:Noted — that set is no longer a match"));
}

TEST_F(Quick, TheQuestionShowsCountsOnly) {
    // Calls the question directly, with 1234 * 1233 / 2 = 760,761 pairs, large enough to show the
    // digit grouping. The empty answer queue cancels it, which gives an empty result.
    const auto answer = quick->confirm_ignore(1234, 760761, true);
    EXPECT_FALSE(answer);
    const AskRequest& q = asker.asked.back();
    EXPECT_EQ(q.text, QStringLiteral("Mark these 1,234 files as NOT duplicates? This writes 760,761 pairs permanently."));
    EXPECT_EQ(q.informative,
              QStringLiteral("No re-scan brings this set back. The only way back is “Ignored pairs” in the Choices tab."));
    // A map finds the texts by button, whatever their order. A missing button yields an empty
    // string and fails the comparison.
    std::map<QMessageBox::StandardButton, QString> texts(q.button_texts.begin(), q.button_texts.end());
    EXPECT_EQ(texts[QMessageBox::Yes], QStringLiteral("Just this pair"));
    EXPECT_EQ(texts[QMessageBox::YesToAll], QStringLiteral("All 760,761 pairs"));
    EXPECT_EQ(texts[QMessageBox::Cancel], QStringLiteral("Cancel"));
}

// ---- Inspector ----

TEST_F(Quick, TheInspectorOpensWithItsSetAndItsCallbacksRespectCircumstanceSets) {
    show({set_of(1, 3), set_of(2, 3, QStringLiteral("gps"))});
    rig.protection.paths.insert(QStringLiteral("/s1/c.jpg"));
    rig.model.scanned_md5 = std::make_shared<const ResultModel::DigestList>(
        ResultModel::DigestList{{QStringLiteral("/s1/b.jpg"), QStringLiteral("abc")}});
    EXPECT_TRUE(quick->open_preview(QStringLiteral("/s1/b.jpg"), 3));
    ASSERT_EQ(viewers.previews.size(), 1u);
    // Refers into the previews vector, so it is read before the next open_preview appends to it.
    const PreviewRequest& r = viewers.previews[0];
    ASSERT_TRUE(r.group);
    EXPECT_EQ(r.group->size(), 3u);
    EXPECT_EQ(r.set_no, 1);
    EXPECT_EQ(r.level, 3);
    EXPECT_EQ(r.md5, QStringLiteral("abc"));
    EXPECT_EQ(r.keeper, QStringLiteral("/s1/c.jpg"));   // protection first

    // A path outside the shown sets still opens, but without a group.
    quick->open_preview(QStringLiteral("/nowhere.jpg"));
    EXPECT_FALSE(viewers.previews.back().group);

    // Mark: flips a plain copy, refuses a protected one.
    rig.card(1)->apply(false, QStringLiteral("smart"), [&](const QString& p) { return rig.protection.paths.contains(p); },
                       std::nullopt, false);
    EXPECT_TRUE(quick->_preview_mark(rec("/s1/b.jpg")));
    EXPECT_EQ(marked(), QStringList{"/s1/b.jpg"});
    EXPECT_FALSE(quick->_preview_mark(rec("/s1/c.jpg")));
    // A path with no card on the page is refused as well.
    EXPECT_FALSE(quick->_preview_mark(rec("/nowhere.jpg")));

    // Keep only: works on a plain set, refused on a circumstance set.
    EXPECT_TRUE(quick->_preview_keep_only(rec("/s1/a.jpg")));
    EXPECT_FALSE(quick->_preview_keep_only(rec("/s2/a.jpg")));
    EXPECT_EQ(last_toast(),
              QStringLiteral("info:These are different photos grouped together — there is no copy to keep or mark here."));
    EXPECT_FALSE(quick->_preview_keep_only(rec("/nowhere.jpg")));
}

// ---- One-file sets ----

TEST_F(Quick, DeleteOnAOneFileSetRunsTheSinglesFlowForThatFile) {
    show({set_of(1, 1)});
    quick->handle_quick(QStringLiteral("delete"), rig.card(1));
    EXPECT_EQ(footer.offered, QStringList{"/s1/a.jpg"});
    EXPECT_EQ(footer.deletes, 0);   // the chooser was cancelled

    // The same action now gets an answer from the chooser, so it goes through to the delete.
    footer.choice = ActionChoice{QStringLiteral("delete"), {}};
    quick->handle_quick(QStringLiteral("delete"), rig.card(1));
    EXPECT_EQ(footer.deleted, QStringList{"/s1/a.jpg"});
    // The file is the last one of its set, so the delete has to be told that this is allowed. It
    // goes through the footer and not the removal host, as the empty request list below confirms.
    EXPECT_TRUE(footer.last_allowed);
    EXPECT_FALSE(footer.moved);
    EXPECT_TRUE(removal.requests.empty());
}

TEST_F(Quick, SlideshowAndUnknownActions) {
    show({set_of(1, 2)});
    quick->handle_quick(QStringLiteral("slideshow"), rig.card(1));
    // An unknown action name is ignored: no toast, no mark and no second slideshow.
    quick->handle_quick(QStringLiteral("nonsense"), rig.card(1));
    EXPECT_EQ(viewers.slideshows, 1);
    EXPECT_TRUE(rig.toasts.shown.isEmpty());
    EXPECT_TRUE(marked().isEmpty());
}

}  // namespace
