// The result filters with fake set cards: the chip row and its labels,
// clearing with the controls' signals held, the show filter, starring under
// a review filter, the follow-on switch to the other tab, the no-match
// message and its unit variants, and the AI-only filter.

#include "filter_fakes.h"

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/work_controls.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// The time lies a million seconds, about 11.6 days, before the rig's fixed clock: too old for
// "Last 7 days" but within "Last 30 days".
PhotoPtr rec(const QString& path, std::int64_t size = 100) {
    return plx_models::make_photo({.path = path, .size = size, .width = 10, .height = 10, .mtime = 1'749'000'000.0});
}

// Both files share the folder, so a search for part of its name finds the set, and the same-folder
// setting excludes it.
PhotoSet pair_in(const QString& dir, const QString& label = {}) {
    PhotoList m{rec(dir + "/a.jpg"), rec(dir + "/b.jpg")};
    return label.isEmpty() ? PhotoSet::plain(std::move(m)) : PhotoSet::related(std::move(m), label);
}

class Filters : public ::testing::Test {
protected:
    Filters() { plx_i18n::set_language(QStringLiteral("en")); }
    FilterController& f() { return *rig.filters; }
    // Finds whatever is still a child of the row, including chips waiting for deletion, so call
    // settle() after a refresh before counting.
    QList<ChipBody*> chips() const { return rig.host.row->findChildren<ChipBody*>(QStringLiteral("FilterChip")); }
    QPushButton* clear_all() const { return rig.host.row->findChild<QPushButton*>(QStringLiteral("LinkBtn")); }
    // Runs the deferred deletions and the chips' queued clicks.
    static void settle() {
        // The queued clicks go first because they can rebuild the row and so post new deletions.
        // Those need the explicit send below: processEvents alone does not carry out deferred
        // deletions when no event loop is running.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A filtered set keeps its card and just hides it, so the live cards have to be sifted by
    // their visibility flag.
    std::vector<FakeSetCard*> visible_cards() {
        std::vector<FakeSetCard*> out;
        for (SetCardView* c : rig.r.render->live_cards())
            if (c->_virt_visible()) out.push_back(static_cast<FakeSetCard*>(c));
        return out;
    }
    FilterRig rig;
};

// One filter gives a chip without "Clear all", two bring the button and none hides the row. The
// search text is trimmed and its ampersand doubled, so that the button draws it as a character.
TEST_F(Filters, ChipRowShowsEachFilterCutPlainAndAClearAllOnlyForTwoOrMore) {
    rig.show_sets(make_set_list(std::vector<PhotoSet>{pair_in("/p")}));
    rig.host.search.setText(QStringLiteral("  Tom & Jerry  "));
    f()._refresh_filter_chips();
    settle();
    ASSERT_EQ(chips().size(), 1);
    EXPECT_EQ(chips()[0]->text(), QStringLiteral("“Tom && Jerry”")) << "a label is plain text: & is no mnemonic";
    EXPECT_EQ(clear_all(), nullptr);
    EXPECT_TRUE(rig.host.row->isVisibleTo(nullptr) || !rig.host.row->isHidden());

    // The opening quote is one of the 27 characters kept, so 26 of the 40 letters remain, and the
    // closing quote is lost to the cut.
    const QString forty(40, u'x');
    rig.host.search.setText(forty);
    rig.combo("type_combo")->setCurrentIndex(2);
    f()._refresh_filter_chips();
    settle();
    const auto shown = chips();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->text(), QStringLiteral("“") + QString(26, u'x') + QStringLiteral("…"))
        << "the quoted label is cut to 27 characters and an ellipsis";
    EXPECT_EQ(shown[1]->text(), QStringLiteral("Videos only"));
    ASSERT_NE(clear_all(), nullptr);
    EXPECT_EQ(clear_all()->text(), QStringLiteral("Clear all"));

    rig.host.search.clear();
    rig.combo("type_combo")->setCurrentIndex(0);
    f()._refresh_filter_chips();
    settle();
    EXPECT_TRUE(chips().empty());
    EXPECT_TRUE(rig.host.row->isHidden());
}

// The set size is chosen before the type, yet the type comes first in the result: the order is
// fixed by the chips, not by the user's steps.
TEST_F(Filters, ActiveFiltersFollowChipOrderAndACustomBoundTakesThePresetsPlace) {
    rig.host.search.setText(QStringLiteral("trip"));
    rig.combo("setsize_combo")->setCurrentIndex(1);
    rig.combo("type_combo")->setCurrentIndex(1);
    // The bounds are given the wrong way round, 20 and then 5, and the label must show them in
    // order.
    rig.host.custom[QStringLiteral("showsize_combo")] =
        *CustomSizeFilter::from_settings(plx_json::parse(R"({"op":"bt","a":"20","b":"5","u":"MB"})").value());
    // A negative bound is not valid, so the host reports no custom filter and the chosen preset is
    // used.
    rig.host.custom[QStringLiteral("setsize_combo")] =
        *CustomSizeFilter::from_settings(plx_json::parse(R"({"op":"ge","a":"-1","u":"MB"})").value());
    QStringList keys, labels;
    for (const auto& a : f()._active_filters()) {
        keys << a.key;
        labels << a.label;
    }
    EXPECT_EQ(keys, (QStringList{"search", "type_combo", "showsize_combo", "setsize_combo"}));
    EXPECT_EQ(labels[2], QStringLiteral("5 – 20 MB"));
    EXPECT_EQ(labels[3], QStringLiteral("≥ 100 MB")) << "an invalid custom bound is absent: the preset shows";
}

// The show filter is kept twice, in the controller and in the render, and clearing the chip has to
// empty both. The combo is reset with its signals blocked; otherwise its handler would filter once
// more on top of the clear's own pass.
TEST_F(Filters, ClearingTheShowChipResetsItWithoutItsHandlerAndAppliesOnce) {
    rig.show_sets(make_set_list(std::vector<PhotoSet>{pair_in("/p")}));
    QComboBox* show = rig.combo("show_combo");
    show->setCurrentIndex(1);
    f()._on_show_filter(1);
    EXPECT_EQ(f()._chip_active, QStringLiteral("exact"));
    EXPECT_EQ(rig.r.render->chip_active, QStringLiteral("exact"));
    // Both counts are taken after the filter was set, so the checks below measure the clear alone.
    const int changes = rig.host.changes[QStringLiteral("show_combo")];
    const int rerenders = rig.view_host.rerenders;

    f()._refresh_filter_chips();
    settle();
    auto* x = rig.host.row->findChild<QPushButton*>(QStringLiteral("FilterChipX"));
    ASSERT_NE(x, nullptr);
    x->click();
    settle();
    EXPECT_EQ(show->currentIndex(), 0);
    EXPECT_EQ(rig.host.changes[QStringLiteral("show_combo")], changes) << "the combo's own handler did not run";
    EXPECT_FALSE(show->signalsBlocked());
    EXPECT_FALSE(f()._chip_active.has_value());
    EXPECT_FALSE(rig.r.render->chip_active.has_value());
    EXPECT_EQ(rig.view_host.rerenders, rerenders + 1) << "one content filter for the clear";
}

// Three filters are on, and the custom bound's clear throws. It is tried once, and its failure
// must neither leave a control's signals blocked nor stop the copies and search filters from being
// reset. All of it still ends in a single re-render.
TEST_F(Filters, AClearThatFailsStillGivesTheSignalsBackAndClearAllTakesTheRest) {
    rig.show_sets(make_set_list(std::vector<PhotoSet>{pair_in("/p")}));
    rig.host.custom[QStringLiteral("showsize_combo")] =
        *CustomSizeFilter::from_settings(plx_json::parse(R"({"op":"ge","a":"5","u":"MB"})").value());
    rig.host.throw_on_custom_clear = true;
    rig.combo("copies_combo")->setCurrentIndex(1);
    rig.host.search.setText(QStringLiteral("p"));
    const int rerenders = rig.view_host.rerenders;
    f()._clear_all_filters();
    EXPECT_EQ(rig.host.custom_clears, 1);
    EXPECT_FALSE(rig.combo("showsize_combo")->signalsBlocked());
    EXPECT_FALSE(rig.host.search.signalsBlocked());
    EXPECT_EQ(rig.combo("copies_combo")->currentIndex(), 0);
    EXPECT_TRUE(rig.host.search.text().isEmpty());
    EXPECT_EQ(rig.view_host.rerenders, rerenders + 1);
}

// The two parts of a chip act differently: a click on the body opens the filter tab and leaves the
// filter on, while the remove request puts the combo back to its first item.
TEST_F(Filters, AChipBodyOpensTheFilterTabAndDeleteOnItRemovesTheFilter) {
    rig.show_sets(make_set_list(std::vector<PhotoSet>{pair_in("/p")}));
    rig.combo("date_combo")->setCurrentIndex(1);
    f()._refresh_filter_chips();
    settle();
    ASSERT_EQ(chips().size(), 1);
    chips()[0]->click();
    EXPECT_EQ(rig.host.tab_opens, 1);
    emit chips()[0]->removeRequested();
    settle();
    EXPECT_EQ(rig.combo("date_combo")->currentIndex(), 0);
}

TEST_F(Filters, StarringASetUnderUnreviewedHidesItsCardAtOnce) {
    rig.show_sets(make_set_list(std::vector<PhotoSet>{pair_in("/a"), pair_in("/b")}));
    rig.render();
    rig.combo("show_combo")->setCurrentIndex(3);
    f()._on_show_filter(3);
    // Both sets start out unreviewed and on show, so the card's later absence is the work of the
    // star.
    ASSERT_EQ(visible_cards().size(), 2u);
    FakeSetCard* card = rig.r.card(1);
    card->reviewed = true;
    // The card's own flag is set first, as the handler reads the new state from the card.
    rig.view->_on_set_reviewed(card);
    EXPECT_FALSE(card->_virt_visible());
    EXPECT_TRUE(card->isHidden());
    EXPECT_EQ(visible_cards().size(), 1u);
}

// Answers are kept per filter state, so each step checks that a search does not pick up those of
// an earlier one. "ke" matches both /keep folders and /kettle, 3 in all, and "kee" drops /kettle,
// leaving 2. Type 2 is videos, which no .jpg passes, and the same-folder setting excludes every
// pair, as both files share a folder.
TEST_F(Filters, AnswersKeptForOneStateNeverServeAnother) {
    const SetListPtr sets = make_set_list(
        std::vector<PhotoSet>{pair_in("/keep/x"), pair_in("/drop/y"), pair_in("/keep/z"), pair_in("/kettle/w")});
    rig.show_sets(sets);
    // A new predicate is fetched for each count, so the second count of the same state goes
    // through whatever answers the first one left.
    const auto passing = [&] {
        const SetFilter test = f()._filter_predicate();
        int n = 0;
        for (const auto& set : *sets) n += test(*set) ? 1 : 0;
        return n;
    };
    struct Case {
        const char* search;
        int type;
        bool same_folder;
        int want;
    };
    // Back and forth between states, the search growing, shrinking and
    // changing beside other filters: each answer is the state's own.
    const Case cases[] = {
        {"keep", 0, false, 2},   {"drop", 0, false, 1},   {"keep", 0, false, 2}, {"keep", 2, false, 0},
        {"keep", 0, false, 2},   {"", 0, true, 0},        {"", 0, false, 4},     {"ke", 0, false, 3},
        {"kee", 0, false, 2},    {"keep/z", 0, false, 1}, {"kee", 0, false, 2},  {"k", 0, false, 3},
        {"keep/x", 0, false, 1}, {"keep/z", 0, false, 1}, {"dro", 0, false, 1},  {"dro", 2, false, 0},
        {"dr", 2, false, 0},     {"dr", 0, false, 1},     {"d", 0, true, 0},     {"", 0, false, 4},
    };
    for (const Case& c : cases) {
        rig.host.search.setText(QString::fromUtf8(c.search));
        rig.combo("type_combo")->setCurrentIndex(c.type);
        rig.host.same_folder = c.same_folder;
        EXPECT_EQ(passing(), c.want) << c.search << " type " << c.type << " same folder " << c.same_folder;
        EXPECT_EQ(passing(), c.want) << "asked again: " << c.search;
    }
    // A predicate made before a change still answers for its own state.
    rig.host.search.setText(QStringLiteral("drop"));
    // Holds the state of the search "drop". Changing the field must not alter what this predicate
    // answers, and using it must not spoil the answers of the newer state.
    const SetFilter before = f()._filter_predicate();
    rig.host.search.setText(QStringLiteral("keep"));
    EXPECT_EQ(passing(), 2);
    EXPECT_TRUE(before(*(*sets)[1]));
    EXPECT_FALSE(before(*(*sets)[0]));
    EXPECT_EQ(passing(), 2);
    // A rename moves a path in place: the same search answers for the new one.
    (*sets)[1]->members[0]->path = QStringLiteral("/keep/y/a.jpg");
    // The set objects are the same as before, so nothing in the list shows that a path changed.
    // This call is what makes the kept answers stale; after it /keep/y counts too, giving 3.
    rig.r.model._note_files_changed();
    EXPECT_EQ(passing(), 3);
}

// The view may derive a list from the one before it. The steps narrow, widen and jump to unrelated
// searches, so a list narrowed from the wrong base would lack sets or hold extra ones.
TEST_F(Filters, TheListOnShowFollowsEachFilterStep) {
    const SetListPtr sets = make_set_list(std::vector<PhotoSet>{pair_in("/keep/x"), pair_in("/drop/y"), pair_in("/keep/z"),
                                                                pair_in("/kettle/w"), pair_in("/kept/v")});
    rig.show_sets(sets);
    // Taken while no filter is on, so it holds all five sets in the order the filtered lists must
    // keep.
    const SetListPtr ordered = rig.view->_sorted_groups();
    ASSERT_EQ(ordered->size(), 5u);
    // What a test with nothing kept lets through, in the list's order.
    const auto expected = [&] {
        // Built with no kept answers, which makes it an independent measure for the view's result.
        const SetFilter fresh = make_filter_predicate(f()._filter_state(), {});
        std::vector<plx_models::SetPtr> out;
        for (const auto& set : *ordered)
            if (fresh(*set)) out.push_back(set);
        return out;
    };
    struct Step {
        const char* search;
        int type;
    };
    const Step steps[] = {{"ke", 0},   {"kee", 0}, {"keep", 0}, {"keep/z", 0}, {"kee", 0}, {"k", 0},  {"kept", 0},
                          {"", 0},     {"drop", 0}, {"dro", 0}, {"dro", 2},    {"dr", 2},  {"dr", 0}, {"x", 0}};
    for (const Step& s : steps) {
        rig.host.search.setText(QString::fromUtf8(s.search));
        rig.combo("type_combo")->setCurrentIndex(s.type);
        EXPECT_EQ(*rig.view->_sorted_groups(), expected()) << s.search << " type " << s.type;
        EXPECT_EQ(*rig.view->_sorted_groups(), expected()) << "asked again: " << s.search;
    }
    // A rename in place: the same search over the new path.
    rig.host.search.setText(QStringLiteral("keep"));
    rig.combo("type_combo")->setCurrentIndex(0);
    // "keep" matches /keep/x and /keep/z but not /kept/v. The rename below brings /keep/y in as
    // the third.
    EXPECT_EQ(rig.view->_sorted_groups()->size(), 2u);
    (*sets)[1]->members[0]->path = QStringLiteral("/keep/y/a.jpg");
    rig.r.model._note_files_changed();
    EXPECT_EQ(rig.view->_sorted_groups()->size(), 3u);
}

// Counting what each choice would show means setting the combo to it for a moment. Such probes
// must not push out the answers of the state in force, or the list on show would be worked out
// again after each count.
TEST_F(Filters, ChoicesCountedInPassingLeaveTheStateInForceItsAnswers) {
    const SetListPtr sets = make_set_list(std::vector<PhotoSet>{pair_in("/keep/x"), pair_in("/drop/y"), pair_in("/keep/z")});
    rig.show_sets(sets);
    rig.host.search.setText(QStringLiteral("keep"));
    const SetListPtr on_show = rig.view->_sorted_groups();
    ASSERT_EQ(on_show->size(), 2u);
    const std::uint64_t number = f()._filter_answers().number;
    // The filter pane counts every choice of a row, then puts the row back.
    const auto count_choices = [&] {
        QComboBox* type = rig.combo("type_combo");
        for (int i = 0; i < type->count(); ++i) {
            type->setCurrentIndex(i);
            // Asks for a probe, not for the predicate: the predicate would make the passing choice
            // the state in force.
            const SetFilter probe = f()._filter_probe();
            for (const auto& set : *sets) (void)probe(*set);
        }
        type->setCurrentIndex(0);
    };
    count_choices();
    EXPECT_EQ(f()._filter_predicate()(*(*sets)[1]), false);
    // The same number means that the kept answers were not replaced during the count.
    EXPECT_EQ(f()._filter_answers().number, number);
    // Compares the pointers, so an equal list built anew would fail.
    EXPECT_EQ(rig.view->_sorted_groups(), on_show) << "the list on show is answered again";
    // Files renamed before the count: the state in force is asked afresh.
    (*sets)[1]->members[0]->path = QStringLiteral("/keep/y/a.jpg");
    rig.r.model._note_files_changed();
    // The probes are the first to run after the rename. They must not make the old answers of the
    // state in force look current, which would leave 2 sets here.
    count_choices();
    EXPECT_EQ(rig.view->_sorted_groups()->size(), 3u);
}

// The plain set is on the confirmed tab and the "unverified" one on the unsure tab. A search that
// empties the tab on show switches to the other if that one has a match, and stays put if neither
// has.
TEST_F(Filters, ASearchThatEmptiesTheTabFollowsToTheOtherOneOrSaysNothingMatches) {
    rig.show_sets(make_set_list(std::vector<PhotoSet>{pair_in("/sure"), pair_in("/needle", "unverified")}));
    rig.render();
    ASSERT_EQ(rig.r.model._dup_tab, QStringLiteral("confirmed"));

    rig.host.search.setText(QStringLiteral("needle"));
    f()._apply_content_filter();
    EXPECT_EQ(rig.r.model._dup_tab, QStringLiteral("unsure"));
    ASSERT_EQ(rig.r.render->live_cards().size(), 1u);
    EXPECT_EQ(rig.r.render->live_cards()[0]->group()->members[0]->path, QStringLiteral("/needle/a.jpg"));

    // Goes back by hand, so that staying on the confirmed tab can be told apart from staying on
    // the unsure one.
    rig.view->_pick_dup_tab(QStringLiteral("confirmed"));
    rig.host.search.setText(QStringLiteral("nowhere"));
    f()._apply_content_filter();
    EXPECT_EQ(rig.r.model._dup_tab, QStringLiteral("confirmed")) << "nothing matches on either tab: it stays";
    ASSERT_TRUE(f().no_match_label());
    EXPECT_FALSE(f().no_match_box()->isHidden());
    EXPECT_EQ(f().no_match_label()->text(), QStringLiteral("No sets match your filters"));

    rig.host.search.clear();
    f()._apply_content_filter();
    EXPECT_TRUE(f().no_match_box()->isHidden());
}

// The unit follows the review view if one is set, otherwise the view index: index 2 speaks of
// groups, the unique and cleanup views of files, the rest of sets.
TEST_F(Filters, TheNoMatchTextNamesTheUnitOfTheListOnShow) {
    struct Row {
        std::optional<QString> review_view;
        int view_idx;
        const char* text;
    };
    // The magnifier is drawn above the text, not written into it.
    const Row rows[] = {{std::nullopt, 0, "No sets match your filters"},
                        {std::nullopt, 2, "No groups match your filters"},
                        {QStringLiteral("unique"), 0, "No files match your filters"},
                        {QStringLiteral("cleanup"), 0, "No files match your filters"},
                        {QStringLiteral("false-positive"), 0, "No sets match your filters"}};
    rig.show_sets(make_set_list(std::vector<PhotoSet>{pair_in("/a")}));
    rig.render();
    // A filter is on (the list is hidden by hand): with none, the tab is just empty.
    rig.r.render->live_cards()[0]->_set_virt_visible(false);
    f()._update_no_match();
    ASSERT_TRUE(f().no_match_label());
    EXPECT_EQ(f().no_match_label()->text(), QStringLiteral("No sets on this tab"));
    rig.host.search.setText(QStringLiteral("nowhere"));
    for (const Row& row : rows) {
        rig.r.model._review_view = row.review_view;
        rig.r.model._cur_view_idx = row.view_idx;
        rig.r.render->live_cards()[0]->_set_virt_visible(false);
        f()._update_no_match();
        ASSERT_TRUE(f().no_match_label());
        EXPECT_EQ(f().no_match_label()->text(), QString::fromUtf8(row.text));
    }
    rig.r.model._review_view = QStringLiteral("unique");
    // The files variant has its own suffixed key where one exists; otherwise the key comes back
    // unchanged, as the next line shows.
    EXPECT_EQ(f()._view_unit_key(QStringLiteral("pn_f_total")), QStringLiteral("pn_f_total_files"));
    EXPECT_EQ(f()._view_unit_key(QStringLiteral("hero_n_sets")), QStringLiteral("hero_n_sets")) << "no such variant";
}

TEST_F(Filters, TheAiOnlyFilterIsAChipOnTheDuplicatesViewAndDoesNothingWithoutFinds) {
    rig.show_sets(make_set_list(std::vector<PhotoSet>{pair_in("/a")}));
    // Without extra sets of edited copies there is nothing to narrow to, so the toggle leaves the
    // flag off.
    f()._toggle_ai_only();
    EXPECT_FALSE(rig.r.model._ai_only) << "no edited copies were found";

    rig.r.model._ai_extra_groups = make_set_list(std::vector<PhotoSet>{pair_in("/a")});
    // Taken after the toggle that did nothing, so the one extra re-render belongs to the toggle
    // that took effect.
    const int rerenders = rig.view_host.rerenders;
    f()._toggle_ai_only();
    EXPECT_TRUE(rig.r.model._ai_only);
    EXPECT_EQ(rig.view_host.rerenders, rerenders + 1);
    EXPECT_EQ(rig.view_host.heroes, 1);
    const auto active = f()._active_filters();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].key, QStringLiteral("ai_only"));
    EXPECT_EQ(active[0].label, QStringLiteral("1 more set of edited copies"));

    // The flag stays on through these checks. The chip depends on the duplicates view and on the
    // panel's line as well, and returns once both are back.
    rig.r.model._cur_view_idx = 1;
    EXPECT_TRUE(f()._active_filters().empty()) << "only on the duplicates view";
    rig.r.model._cur_view_idx = 0;
    rig.host.ai_line = false;
    EXPECT_TRUE(f()._active_filters().empty()) << "only while the panel's line exists";
    rig.host.ai_line = true;

    // Clears through the control and action that the active filter carries, the same pair a chip
    // would use.
    f()._clear_filters({{active[0].control, active[0].clear}});
    EXPECT_FALSE(rig.r.model._ai_only);
}

// Sets without a live card are kept as slots with a spacer in their place. A filter has to reach
// them too, or a spacer would leave a gap for a set that doesn't match.
TEST_F(Filters, TheVisibilityPassReachesSlotsAndTheirSpacers) {
    rig.show_sets(make_set_list(std::vector<PhotoSet>{pair_in("/a"), pair_in("/b")}));
    rig.render();
    // Owned by the results host, its parent; the slot just points to it.
    auto* spacer = new QWidget(rig.r.window.results_host());
    VirtSlot slot;
    slot.group = (*rig.r.model.current_groups)[1];
    slot.spacer = spacer;
    rig.r.render->_virt_slots[7] = slot;
    rig.combo("copies_combo")->setCurrentIndex(1);   // three or more: both sets fail
    // With false the pass deals with the cards but not the slots, so the slot still counts as
    // visible although its pair fails "3 or more". The default call then hides both the slot and
    // its spacer.
    f()._apply_all_filters(false);
    EXPECT_TRUE(rig.r.render->_virt_slots[7].visible) << "without materialising slots are left alone";
    f()._apply_all_filters();
    EXPECT_FALSE(rig.r.render->_virt_slots[7].visible);
    EXPECT_TRUE(spacer->isHidden());
    EXPECT_TRUE(f().no_match_label() && !f().no_match_label()->isHidden());
    // Each of the two passes has to refresh the side panel, whether or not it reached the slots.
    EXPECT_GE(rig.host.pane_refreshes, 2);
}

}  // namespace
