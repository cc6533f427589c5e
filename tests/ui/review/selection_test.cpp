// The selection model with fake set cards: marks kept through slots and
// re-renders, overrides across rule changes and clearing, the guard of rule
// marking, both paths of select-all, and the removal lists' limits.

#include "render_fakes.h"

#include "i18n/i18n.h"
#include "support/widget_application.h"

#include <gtest/gtest.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// Dimensions and mtime are the same for every photo, so path and size are all that tells two of
// them apart.
PhotoPtr rec(const QString& path, std::int64_t size = 100) {
    return plx_models::make_photo({.path = path, .size = size, .width = 10, .height = 10, .mtime = 1.0});
}

// Set i holds /s<i>/a.jpg, b.jpg and c.jpg in that order, so the fake card's default pick is a. A
// label makes it a related set, which tests use for kinds such as "burst" or "audio".
PhotoSet trio(int i, const QString& label = {}) {
    PhotoList m{rec(QStringLiteral("/s%1/a.jpg").arg(i)), rec(QStringLiteral("/s%1/b.jpg").arg(i)),
                rec(QStringLiteral("/s%1/c.jpg").arg(i))};
    return label.isEmpty() ? PhotoSet::plain(std::move(m)) : PhotoSet::related(std::move(m), label);
}

QStringList paths_of(const std::vector<InfoRef>& refs) {
    QStringList out;
    for (const auto& r : refs) out << r.info->path;
    return out;
}

class Selection : public ::testing::Test {
protected:
    // The guard test compares a toast's English text, so the language is fixed before anything
    // runs.
    Selection() { plx_i18n::set_language(QStringLiteral("en")); }
    // Shows `sets` and builds every page.
    void show(std::vector<PhotoSet> sets) {
        const SetListPtr list = make_set_list(std::move(sets));
        auto infos = std::make_shared<PhotoList>();
        for (const auto& s : *list)
            for (const auto& p : *s) infos->push_back(p);
        // The model needs the files as well as the sets: a remembered mark is dropped once its
        // file is missing from the known ones.
        rig.model.scanned_infos = infos;
        rig.model.current_groups = list;
        rig.model._dup_groups = list;
        rig.render->_render_all();
        rig.finish_page();
    }
    // Reads the built cards alone, so marks in virtual slots or in sets without a card do not show
    // up. Sorting frees the tests from the order of the cards.
    QStringList marked() {
        QStringList out;
        for (FileCardView* f : sel()._marked_cards()) out << f->record()->path;
        out.sort();
        return out;
    }
    SelectionController& sel() { return *rig.selection; }
    RenderRig rig;
};

TEST_F(Selection, MarksInAVirtualSlotCountAndStayInTheRememberedMarks) {
    show({trio(1), trio(2)});
    rig.card(1)->file(1)->set_selected(true);
    // Set 2's card became a spacer holding its two marked files.
    const SetListPtr shown = rig.model.current_groups;
    // The slot takes over b and c as marked before the card is deleted, so from here on set 2's
    // marks exist nowhere but in the slot. Cards are numbered from 1 and the list from 0, hence
    // card 2 and index 1.
    rig.render->_virt_slots[2] = VirtSlot{(*shown)[1], {(*shown)[1]->members[1], (*shown)[1]->members[2]}, 200, {"/s2/a.jpg"}, {}};
    delete rig.card(2);
    const auto [dups, singles] = sel()._marks_by_population();
    EXPECT_EQ(dups, (QSet<QString>{"/s1/b.jpg", "/s2/b.jpg", "/s2/c.jpg"}));
    EXPECT_TRUE(singles.isEmpty());
    // The call also refreshes the remembered marks, which the render below depends on.
    EXPECT_EQ(rig.model._marks_all, dups);

    // A full render carries them back onto the rebuilt cards.
    rig.render->_virt_slots.clear();
    // With the slots emptied and set 2's card gone, the remembered marks are what brings b and c
    // back.
    rig.render->_render_all();
    rig.finish_page();
    EXPECT_EQ(marked(), (QStringList{"/s1/b.jpg", "/s2/b.jpg", "/s2/c.jpg"}));
}

TEST_F(Selection, ARememberedMarkOfAnUnshownSetStaysUntilItsFileIsNoLongerKnown) {
    show({trio(1)});
    // One path lies in no shown set; the other belongs to set 1, whose card has no mark on it.
    rig.model._marks_all = {"/other/x.jpg", "/s1/c.jpg"};
    auto infos = std::make_shared<PhotoList>(*rig.model.scanned_infos);
    infos->push_back(rec("/other/x.jpg"));
    // The list is swapped for a longer copy instead of being extended in place, since the path
    // sets are memoised on their sources.
    rig.model.scanned_infos = infos;
    sel()._marks_by_population();
    EXPECT_EQ(rig.model._marks_all, QSet<QString>{"/other/x.jpg"}) << "a shown set's marks come from its cards";
    // Leaves out the last entry, /other/x.jpg, so its mark now points to an unknown file.
    rig.model.scanned_infos = std::make_shared<PhotoList>(PhotoList(infos->begin(), infos->end() - 1));
    sel()._marks_by_population();
    EXPECT_TRUE(rig.model._marks_all.isEmpty());
}

TEST_F(Selection, SinglesAreSplitFromDuplicates) {
    show({trio(1)});
    auto infos = std::make_shared<PhotoList>(*rig.model.scanned_infos);
    infos->push_back(rec("/lone.jpg"));
    rig.model.scanned_infos = infos;
    rig.model.cleanup_junk.push_back({"/junk/Thumbs.db", 10, "junk", std::nullopt});
    // The junk list was changed in place, so the model has to be told that its files changed.
    rig.model._note_files_changed();
    rig.model._marks_all = {"/lone.jpg", "/junk/Thumbs.db"};
    rig.card(1)->file(2)->set_selected(true);
    const auto [dups, singles] = sel()._marks_by_population();
    EXPECT_EQ(dups, QSet<QString>{"/s1/c.jpg"});
    EXPECT_EQ(singles, (QSet<QString>{"/lone.jpg", "/junk/Thumbs.db"}));
}

TEST_F(Selection, AnOverrideSurvivesARuleChangeAndClearThenAuto) {
    show({trio(1), trio(2)});
    // The fake keeps the first file for an unlisted rule, so without these entries a rule change
    // would alter nothing. Here "smart" keeps a and "largest" keeps c.
    for (int n : {1, 2}) rig.card(n)->best_by_rule = {{"smart", 0}, {"largest", 2}};
    rig.controls.automatic = true;
    sel().apply_current_mode();
    EXPECT_EQ(marked(), (QStringList{"/s1/b.jpg", "/s1/c.jpg", "/s2/b.jpg", "/s2/c.jpg"}));

    rig.card(1)->file(1)->set_selected(false);   // the user keeps /s1/b.jpg too
    // set_selected on the fake reports to nobody; the override is recorded when the summary
    // compares the marks with the rule's.
    sel()._update_summary();
    EXPECT_EQ(rig.model._auto_overrides, (QHash<QString, bool>{{"/s1/b.jpg", false}}));

    rig.controls.rule = "largest";
    sel().apply_current_mode();
    // "largest" keeps c and would mark a and b in both sets. The override still holds b back in
    // set 1, so a alone is marked there.
    EXPECT_EQ(marked(), (QStringList{"/s1/a.jpg", "/s2/a.jpg", "/s2/b.jpg"}));

    sel().clear_selection();
    EXPECT_FALSE(rig.controls.automatic);
    EXPECT_TRUE(marked().isEmpty());
    EXPECT_TRUE(rig.card(2)->file(2)->best) << "KEEP badges back on the rule's keepers";
    // Clearing removes the marks but not the override, which is why turning automatic back on
    // gives the same three files as before.
    EXPECT_EQ(rig.model._auto_overrides.size(), 1);
    rig.controls.automatic = true;   // the click checked the button
    sel()._on_auto_clicked();
    EXPECT_EQ(marked(), (QStringList{"/s1/a.jpg", "/s2/a.jpg", "/s2/b.jpg"}));
}

TEST_F(Selection, AnOverrideTheRuleComesToAgreeWithDisappears) {
    show({trio(1)});
    // No other rule is listed, so the first pass keeps a and marks b and c; "largest" will keep b
    // instead.
    rig.card(1)->best_by_rule = {{"largest", 1}};
    rig.controls.automatic = true;
    sel().apply_current_mode();
    rig.card(1)->file(1)->set_selected(false);
    sel()._update_summary();
    ASSERT_EQ(rig.model._auto_overrides.size(), 1);
    rig.controls.rule = "largest";   // now the rule keeps /s1/b.jpg as well
    sel().apply_current_mode();
    sel()._update_summary();
    EXPECT_TRUE(rig.model._auto_overrides.isEmpty());
}

TEST_F(Selection, AutoPickReplacesManualMarksInShownSets) {
    show({trio(1), trio(2, "burst")});
    // a is the file the rule would keep, so this mark is the opposite of what automatic mode does.
    rig.card(1)->file(0)->set_selected(true);
    rig.card(2)->file(1)->set_selected(true);
    sel()._update_summary();
    EXPECT_TRUE(rig.model._auto_overrides.isEmpty()) << "manual marks are no overrides";
    rig.controls.automatic = true;
    sel()._on_auto_clicked();
    // In set 1 the mark moves off a and onto b and c. The burst label exempts set 2 from rule
    // marking, which leaves it with no marks at all.
    EXPECT_EQ(marked(), (QStringList{"/s1/b.jpg", "/s1/c.jpg"})) << "hand marks in a burst set are cleared";
}

TEST_F(Selection, ManualModeKeepsTheMarks) {
    show({trio(1)});
    rig.controls.automatic = true;
    sel().apply_current_mode();
    // Leaving automatic mode stops further rule marking but does not undo what the rule marked.
    sel()._on_manual_clicked();
    EXPECT_FALSE(rig.controls.automatic);
    EXPECT_EQ(marked(), (QStringList{"/s1/b.jpg", "/s1/c.jpg"}));
}

TEST_F(Selection, ProtectedFilesAndTheScanningRule) {
    show({trio(1)});
    // A protected file displaces the rule's pick as keeper, so a, kept by default, is marked along
    // with b.
    rig.protection.paths = {"/s1/c.jpg"};
    rig.scan.scanning = true;
    rig.controls.automatic = true;
    sel().apply_current_mode();
    EXPECT_FALSE(rig.controls.rule_enabled);
    EXPECT_EQ(marked(), (QStringList{"/s1/a.jpg", "/s1/b.jpg"})) << "the protected copy is the keeper";
    rig.scan.scanning = false;
    sel().apply_current_mode();
    EXPECT_TRUE(rig.controls.rule_enabled);
}

// Each refused row differs from the first in a single field, so a failure points to the one
// condition that was missed.
struct GuardCase {
    const char* name;
    const char* tab;
    int view_idx;
    bool review_view;
    bool allowed;
};
const GuardCase GUARD_CASES[] = {
    {"confirmed_tab", "confirmed", 0, false, true},
    {"unsure_tab", "unsure", 0, false, false},
    {"group_view", "confirmed", 2, false, false},
    {"singles_view", "confirmed", 0, true, false},
};
// Adds the parameter to the Selection fixture, so the cases can use show and marked.
class Guard : public Selection, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(Guard, SelectAllExtrasOnlyOnTheConfirmedTab) {
    const GuardCase& c = GetParam();
    show({trio(1)});
    rig.model._dup_tab = QString::fromLatin1(c.tab);
    rig.model._cur_view_idx = c.view_idx;
    if (c.review_view) rig.model._review_view = QStringLiteral("singles");
    sel().select_all_extras();
    // An allowed call marks b and c of the one set; a refused one marks nothing and explains
    // itself in one toast.
    EXPECT_EQ(marked().size(), c.allowed ? 2 : 0);
    EXPECT_EQ(rig.toasts.shown.size(), c.allowed ? 0 : 1);
    if (!c.allowed)
        EXPECT_EQ(rig.toasts.shown.front(),
                  "info:This marks confirmed duplicate sets only — open the Confirmed tab first.");
}
// GoogleTest accepts only letters, digits and underscores in these names, so the names in the
// table must keep to them.
INSTANTIATE_TEST_SUITE_P(Cases, Guard, ::testing::ValuesIn(GUARD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Selection, SelectAllTakesTheDataPathWithoutBuildingCards) {
    std::vector<PhotoSet> sets;
    for (int i = 1; i <= 30; ++i) sets.push_back(trio(i));
    show(std::move(sets));
    sel().select_all_extras();
    EXPECT_TRUE(rig.controls.automatic);
    // 12 of the 30 sets have cards, and two marks on each give the 24 below.
    EXPECT_EQ(rig.render->group_cards.size(), 12u);
    EXPECT_EQ(marked().size(), 24);
    // The removal takes the unbuilt sets through the tail: two extras each.
    const auto tail = sel()._auto_tail_removals();
    // The 18 sets without a card give 2 extras each, 36 in all; with the 24 marks on cards that
    // covers all 60 extras.
    EXPECT_EQ(tail.size(), 36u);
    EXPECT_FALSE(paths_of(tail).contains("/s1/b.jpg")) << "built sets are not in the tail";
}

TEST_F(Selection, SelectAllUnderAFilterBuildsEveryPageAndKeepsTheMode) {
    std::vector<PhotoSet> sets;
    for (int i = 1; i <= 30; ++i) sets.push_back(trio(i));
    show(std::move(sets));
    // With this filter on, the data path is refused, so the extras have to be marked on real
    // cards.
    rig.render->minsim_index = 2;
    EXPECT_FALSE(sel()._auto_data_tail_ok());
    sel().select_all_extras();
    EXPECT_FALSE(rig.controls.automatic);
    EXPECT_EQ(rig.render->group_cards.size(), 30u);
    // 30 cards with two marks each. Nothing is left to the tail, and automatic mode can stay off.
    EXPECT_EQ(marked().size(), 60);
}

TEST_F(Selection, TabNarrowing) {
    // "audio" belongs to the unsure tab; the plain set and the burst belong to the confirmed one.
    const SetListPtr all = make_set_list(std::vector<PhotoSet>{trio(1), trio(2, "audio"), trio(3, "burst")});
    rig.model._dup_tab = "unsure";
    EXPECT_EQ(sel()._narrow_to_dup_tab(all)->size(), 1u);
    rig.model._dup_tab = "confirmed";
    const SetListPtr confirmed = sel()._narrow_to_dup_tab(all);
    ASSERT_EQ(confirmed->size(), 2u);
    // Compares pointers: a narrowed list shares the set objects of the full list and does not copy
    // them.
    EXPECT_EQ((*confirmed)[0], (*all)[0]);
    EXPECT_EQ((*confirmed)[1], (*all)[2]);
    // A tab that holds every set is the very list.
    EXPECT_EQ(sel()._narrow_to_dup_tab(confirmed), confirmed);
    // Asked again, also after another list: the same cut list; another tab
    // or list gets its own.
    const SetListPtr cut = sel()._narrow_to_dup_tab(all);
    const SetListPtr other = make_set_list(std::vector<PhotoSet>{trio(4, "audio"), trio(5, "audio")});
    EXPECT_TRUE(sel()._narrow_to_dup_tab(other)->empty());
    // Pointer equality again: asking about the other list in between did not push out the earlier
    // cut.
    EXPECT_EQ(sel()._narrow_to_dup_tab(all), cut);
    rig.model._dup_tab = "unsure";
    ASSERT_EQ(sel()._narrow_to_dup_tab(all)->size(), 1u);
    EXPECT_EQ((*sel()._narrow_to_dup_tab(all))[0], (*all)[1]);
    EXPECT_EQ(sel()._narrow_to_dup_tab(other), other);
    // In this view the tab no longer matters: the full list comes back although "unsure" is still
    // set.
    rig.model._cur_view_idx = 1;
    EXPECT_EQ(sel()._narrow_to_dup_tab(all), all);
}

// A set of `n` members where the rule "largest" keeps member `keeper`.
PhotoSet big_set(int n, int keeper) {
    PhotoList m;
    // The keeper has 5000 bytes against 100 for the rest, so "largest" has a single clear answer.
    for (int i = 0; i < n; ++i) m.push_back(rec(QStringLiteral("/big/%1.jpg").arg(i), i == keeper ? 5000 : 100));
    return PhotoSet::plain(std::move(m));
}

// extras is the expected length of the removal list, and skipped the expected count of protected
// files passed over.
struct ListCase {
    const char* name;
    PhotoSet set;
    std::size_t extras;
    int skipped;
};
TEST_F(Selection, RemovalListLimits) {
    const PhotoPtr ai = rec("/e/edited.jpg");
    // Set on the shared record before the case is built, so the set's member carries the flag.
    ai->set_ai_attached();
    // Of 150 members the first 120 count, and minus the keeper that leaves 119. A keeper at index
    // 129 lies outside those 120, so nothing may be removed, as no counted file would be kept.
    const ListCase cases[] = {
        {"150 members: the first 120 count", big_set(150, 3), 119, 0},
        {"keeper beyond the first 120", big_set(150, 129), 0, 0},
        {"protected member skipped and counted", PhotoSet::plain({rec("/p/a.jpg", 900), rec("/p/locked.jpg"), rec("/p/c.jpg")}), 1, 1},
        {"edited copy skipped, not counted", PhotoSet::plain({rec("/e/a.jpg", 900), ai, rec("/e/c.jpg")}), 1, 0},
        {"no-auto-delete label", PhotoSet::related({rec("/g/a.jpg", 900), rec("/g/b.jpg")}, "gps"), 0, 0},
    };
    rig.controls.rule = "largest";
    rig.protection.paths = {"/p/locked.jpg"};
    for (const ListCase& c : cases) {
        // The sorted list is filled directly without a render, so no set has a card and every one
        // falls to the tail.
        rig.render->_sorted_all = make_set_list(std::vector<PhotoSet>{c.set});
        // A leftover value shows that the tail replaces the count: 7 must become 0 or 1, not 7 or
        // 8.
        rig.model._protected_skipped = 7;
        const auto tail = sel()._auto_tail_removals();
        EXPECT_EQ(tail.size(), c.extras) << c.name;
        EXPECT_EQ(rig.model._protected_skipped, c.skipped) << c.name;
        const auto [all, sets] = sel()._extras_for_marking();
        EXPECT_EQ(all.size(), c.extras) << c.name;
        EXPECT_EQ(sets, c.extras ? 1 : 0) << c.name;
        EXPECT_EQ(rig.model._protected_skipped, c.skipped) << c.name << ": previews leave the count alone";
    }
}

TEST_F(Selection, TheTailHonoursOverridesAndAllExtrasDoNot) {
    rig.controls.rule = "largest";
    rig.render->_sorted_all = make_set_list(std::vector<PhotoSet>{
        PhotoSet::plain({rec("/o/a.jpg", 900), rec("/o/b.jpg"), rec("/o/c.jpg")})});
    // The rule keeps a and would remove b and c. The false entry takes b off the tail's list; the
    // true one agrees with the rule on c.
    rig.model._auto_overrides = {{"/o/b.jpg", false}, {"/o/c.jpg", true}};
    EXPECT_EQ(paths_of(sel()._auto_tail_removals()), QStringList{"/o/c.jpg"});
    EXPECT_EQ(paths_of(sel()._all_extras_removals().first), (QStringList{"/o/b.jpg", "/o/c.jpg"}));
}

TEST_F(Selection, PathSetsAreMemoisedOnTheirSources) {
    show({trio(1)});
    // Takes the address of the cached set, so the next check fails if a second call builds its set
    // somewhere else.
    const auto* first = &rig.model._path_sets().known;
    EXPECT_EQ(&rig.model._path_sets().known, first);
    // A copy, because swapping the source may change the set that first points to.
    const QSet<QString> before = *first;
    rig.model.scanned_infos = std::make_shared<PhotoList>(PhotoList{rec("/new.jpg")});
    EXPECT_EQ(rig.model._path_sets().known, QSet<QString>{"/new.jpg"});
    EXPECT_NE(before, rig.model._path_sets().known);
}

}  // namespace
