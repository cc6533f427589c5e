// The detect bar on its own, over sets made in code: the counts and their
// order, when the bar hides or shows only its switch, the chips of each mode,
// clearing by a second click, folding into the "more" menu (flat or by
// family), the width fit, the change signature, and what a mode switch
// re-renders.

#include "support/widget_application.h"
#include "ui/results/result_model.h"
#include "ui/results/set_order.h"
#include "ui/shell/detect_bar.h"
#include "ui/support/snapshot.h"

#include "i18n/i18n.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using plx_ui::ChipKey;
using plx_ui::DetectBar;

// Each file is 1000 bytes larger than the one before, so with the default size two names give 1000
// and 2000 bytes and the set does not pass for an exact copy. An empty label makes a plain set,
// any other a related set carrying that label, which the kind counts below report as its kind.
plx_models::SetPtr set_of(const QStringList& names, const QString& label = {}, long long size = 1000) {
    plx_models::PhotoList members;
    int i = 0;
    for (const QString& n : names)
        members.push_back(plx_models::make_photo(
            {.path = QStringLiteral("/lib/") + n, .size = size + 1000 * i++, .width = 400, .height = 300}));
    auto set = std::make_shared<plx_models::PhotoSet>(
        label.isEmpty() ? plx_models::PhotoSet::plain(std::move(members))
                        : plx_models::PhotoSet::related(std::move(members), label));
    return set;
}

// Identical sizes and pixel sizes: an exact copy.
plx_models::SetPtr exact_of(const QStringList& names) {
    plx_models::PhotoList members;
    for (const QString& n : names)
        members.push_back(
            plx_models::make_photo({.path = QStringLiteral("/lib/") + n, .size = 5000, .width = 400, .height = 300}));
    return std::make_shared<plx_models::PhotoSet>(plx_models::PhotoSet::plain(std::move(members)));
}

// The hooks capture this and hold the addresses of kind and ext, so a Harness must stay where it
// was built and not be copied or moved. The bar is declared last and is therefore destroyed first,
// while everything its hooks point to still exists.
struct Harness {
    plx_models::SetListPtr sets = plx_ui::empty_set_list();
    // No value means no filter. In ext an empty string is a real filter, the one for files without
    // an extension, so the two states must not be mixed up.
    std::optional<QString> kind, ext;
    int rerenders = 0, scrolls = 0, refilters = 0, heroes = 0;
    std::unique_ptr<DetectBar> bar;

    Harness() {
        plx_ui::DetectBarHooks h;
        // Read afresh on each call, so take() can swap the list under a living bar.
        h.source = [this] { return sets; };
        h.kind_filter = &kind;
        h.ext_filter = &ext;
        // The hooks only count calls and render nothing, so a test that wants the bar brought up
        // to date after a click has to call _update_detect_bar() itself.
        h.rerender = [this] { ++rerenders; };
        h.scroll_results_top = [this] { ++scrolls; };
        h.apply_all_filters = [this] { ++refilters; };
        h.restate_dup_hero = [this] { ++heroes; };
        bar = std::make_unique<DetectBar>(std::move(h));
        // Wide enough for the few chips most tests make, so that none of them folds into the menu.
        bar->resize(1200, 44);
    }
    // Wraps the sets in a new list each time, even when the sets are the same ones, and then
    // updates the bar as a new result would.
    void take(std::vector<plx_models::SetPtr> s) {
        sets = plx_ui::make_set_list(std::move(s));
        bar->_update_detect_bar();
    }
    // Shown chip labels in order, "All" first.
    QStringList labels() const {
        QStringList out;
        for (const auto& [key, chip] : bar->_detect_order) out << chip->property("chip_label").toString();
        return out;
    }
    // The full chip texts, label and count together, such as "Exact copy  1", where labels() gives
    // the label alone.
    QStringList texts() const {
        QStringList out;
        for (const auto& [key, chip] : bar->_detect_order) out << chip->text();
        return out;
    }
};

class DetectBarTest : public ::testing::Test {
protected:
    // The expected labels are English, so the language is fixed before each test.
    void SetUp() override { plx_i18n::set_language(QStringLiteral("en")); }
};

TEST_F(DetectBarTest, CountsAndTheirOrder) {
    // Extensions: most files first, ties as first met; "" for a file without one.
    const auto exts = plx_ui::extension_counts({set_of({"a.PNG", "b.jpg"}), set_of({"c.jpg", "README", ".hidden"})});
    // a.PNG counts as .png, so case is folded. README and .hidden both count under "", since a
    // leading dot starts no extension. That ties "" with .jpg at two files, and .jpg comes first
    // because b.jpg was met earlier.
    const std::vector<std::pair<QString, long long>> want_exts = {{".jpg", 2}, {"", 2}, {".png", 1}};
    EXPECT_EQ(exts, want_exts);

    // Equal counts: the fixed kind order; a kind outside it after "exact".
    const auto kinds = plx_ui::kind_counts({set_of({"a.jpg", "b.jpg"}, QStringLiteral("zz-new")),
                                            set_of({"c.jpg", "d.jpg"}, QStringLiteral("burst")),
                                            exact_of({"e.jpg", "f.jpg"})});
    // The input runs zz-new, burst, exact with one set each, so the order expected here cannot
    // come from the order of the input.
    const std::vector<std::pair<QString, long long>> want_kinds = {{"exact", 1}, {"burst", 1}, {"zz-new", 1}};
    EXPECT_EQ(kinds, want_kinds);
    // More sets win over the table's order.
    const auto more = plx_ui::kind_counts({exact_of({"a.jpg", "b.jpg"}), set_of({"c.jpg", "d.jpg"}, "burst"),
                                           set_of({"e.jpg", "f.jpg"}, "burst")});
    // Two burst sets against one exact set, although exact leads when the counts are equal.
    EXPECT_EQ(more.front().first, "burst");
}

TEST_F(DetectBarTest, WhatTheBarShowsForEachMixOfSets) {
    struct Case {
        const char* name;
        std::vector<plx_models::SetPtr> sets;
        // 0 groups the chips by kind, 1 by extension.
        int mode;
        bool visible;
        QStringList labels;   // "All" first; empty: caption and switch only
    };
    const Case cases[] = {
        {"no sets", {}, 0, false, {}},
        {"one kind, one extension", {exact_of({"a.jpg", "b.jpg"}), exact_of({"c.jpg", "d.jpg"})}, 0, false, {}},
        {"one kind, two extensions: detection shows only its switch",
         {exact_of({"a.jpg", "b.jpg"}), exact_of({"c.png", "d.png"})}, 0, true, {}},
        {"one kind, two extensions: extension chips",
         {exact_of({"a.jpg", "b.jpg"}), exact_of({"c.png", "d.png"}), exact_of({"e.jpg", "f.jpg"})}, 1, true,
         {"All", ".jpg", ".png"}},
        {"a file without an extension",
         {exact_of({"a.jpg", "b.jpg"}), exact_of({"notes", "notes copy"})}, 1, true, {"All", ".jpg", "(none)"}},
        {"two kinds", {exact_of({"a.jpg", "b.jpg"}), set_of({"c.jpg", "d.jpg"}, "burst")}, 0, true,
         {"All", "Exact copy", "Burst shots"}},
    };
    for (const Case& c : cases) {
        // A new harness for each row, so no filter, mode or signature carries over from the row
        // before.
        Harness h;
        h.bar->_set_detect_mode(c.mode);
        h.take(c.sets);
        // isHidden() tells the bar's own state, while isVisible() would also depend on its
        // ancestors being shown.
        EXPECT_EQ(!h.bar->isHidden(), c.visible) << c.name;
        EXPECT_EQ(h.labels(), c.labels) << c.name;
    }
}

TEST_F(DetectBarTest, ChipsCountFilesByExtensionAndSetsByKind) {
    Harness h;
    h.take({exact_of({"a.jpg", "b.jpg", "c.png"}), set_of({"d.jpg", "e.jpg"}, "burst")});
    // By kind the chips count sets, so "All" is 2 although the sets hold five files.
    EXPECT_EQ(h.texts(), (QStringList{"All  2", "Exact copy  1", "Burst shots  1"}));
    EXPECT_TRUE(h.bar->chip(QStringLiteral("exact"))->toolTip().contains("Byte-for-byte identical files."));
    EXPECT_FALSE(h.bar->chip(QStringLiteral("exact"))->icon().isNull());   // the kind's dot
    h.bar->_set_detect_mode(1);
    // By extension they count files: a, b, d and e make four .jpg, c makes one .png, and "All" is
    // their sum.
    EXPECT_EQ(h.texts(), (QStringList{"All  5", ".jpg  4", ".png  1"}));
    EXPECT_TRUE(h.bar->chip(QStringLiteral(".jpg"))->icon().isNull());
    EXPECT_TRUE(h.bar->_detect_by_extension_btn->isChecked());
}

TEST_F(DetectBarTest, ASecondClickClearsTheFilterAndChecksAll) {
    Harness h;
    h.take({exact_of({"a.jpg", "b.jpg"}), set_of({"c.jpg", "d.jpg"}, "burst")});
    h.bar->chip(QStringLiteral("burst"))->click();
    EXPECT_EQ(h.kind, "burst");
    EXPECT_EQ(h.bar->chip(QStringLiteral("burst"))->property("active").toString(), "true");
    // The key without a value is the "All" chip.
    EXPECT_FALSE(h.bar->chip(std::nullopt)->isChecked());
    // One click calls each of these three hooks exactly once.
    EXPECT_EQ(h.rerenders, 1);
    EXPECT_EQ(h.heroes, 1);
    EXPECT_EQ(h.scrolls, 1);
    // The render that follows a click moves the active chip to the front.
    h.bar->_update_detect_bar();
    // Both kinds have one set, so the fixed order would put "Exact copy" first; the active chip
    // overrides that, but "All" keeps its place at the front.
    EXPECT_EQ(h.labels(), (QStringList{"All", "Burst shots", "Exact copy"}));

    // The chip is looked up again rather than kept from before, because the update in between may
    // have replaced the buttons. The checks after this click run without another update, so the
    // click itself has to set the chips' state.
    h.bar->chip(QStringLiteral("burst"))->click();
    EXPECT_EQ(h.kind, std::nullopt);
    EXPECT_TRUE(h.bar->chip(std::nullopt)->isChecked());
    EXPECT_EQ(h.bar->chip(std::nullopt)->property("active").toString(), "true");
    EXPECT_EQ(h.bar->chip(QStringLiteral("burst"))->property("active").toString(), "false");
}

TEST_F(DetectBarTest, AFilterWhoseChipIsGoneIsClearedAndTheNoneChipFilters) {
    Harness h;
    h.bar->_set_detect_mode(1);
    const auto keep = exact_of({"a.jpg", "b.jpg"});
    const auto bare = exact_of({"notes", "notes.txt"});
    h.take({keep, bare});
    // QString() is the key of the "(none)" chip, not of "All".
    h.bar->chip(QString())->click();
    // Holds only if ext has a value and that value is empty; a cleared filter would not compare
    // equal.
    EXPECT_EQ(h.ext, QString());
    // The results keep the sets that hold a file without an extension.
    const auto shown = plx_ui::chip_filtered(h.sets, {std::nullopt, h.ext});
    // One matching file is enough: bare stays for "notes" although it also holds notes.txt, and
    // keep drops out.
    ASSERT_EQ(shown->size(), 1u);
    EXPECT_EQ(shown->front(), bare);

    // Its chip gone with two others left: cleared without a re-filter here.
    h.take({keep, exact_of({"c.png", "d.png"})});
    // .jpg and .png remain, so the bar still has chips to offer, but none for the empty extension.
    EXPECT_EQ(h.ext, std::nullopt);
    EXPECT_EQ(h.refilters, 0);
    // Fewer than two entries of both kinds: cleared and re-filtered at once.
    h.bar->chip(QStringLiteral(".png"))->click();
    // keep alone has one kind and one extension, so the bar hides. A .png filter left standing
    // would hide the only set, with no chip on screen to undo it.
    h.take({keep});
    EXPECT_EQ(h.ext, std::nullopt);
    EXPECT_EQ(h.refilters, 1);
    EXPECT_TRUE(h.bar->isHidden());
}

TEST_F(DetectBarTest, AnUnchangedSignatureBuildsNothing) {
    Harness h;
    const auto a = exact_of({"a.jpg", "b.jpg"});
    const auto b = set_of({"c.jpg", "d.jpg"}, "burst");
    h.take({a, b});
    // Later checks are relative to this count, so they do not depend on how many builds the setup
    // took.
    const int builds = h.bar->builds();
    h.take({a, b});   // a new list of the same sets
    // The signature follows the sets in the list, not the list object, which take() has just
    // replaced.
    EXPECT_EQ(h.bar->builds(), builds);
    h.bar->_update_detect_bar();   // the same list
    EXPECT_EQ(h.bar->builds(), builds);
    h.take({b, a});   // another order
    // Order has to be part of the signature because extensions with equal counts are listed as
    // first met.
    EXPECT_EQ(h.bar->builds(), builds + 1);
    h.bar->clear_signature();
    h.bar->_update_detect_bar();
    EXPECT_EQ(h.bar->builds(), builds + 2);
    // The same list with another chip active.
    h.kind = QStringLiteral("burst");
    // The filter was set directly, without a click, so the bar must compare the active chip as
    // well as the sets.
    h.bar->_update_detect_bar();
    EXPECT_EQ(h.bar->builds(), builds + 3);
    EXPECT_EQ(h.labels().value(1), "Burst shots") << "the active chip comes first";
}

TEST_F(DetectBarTest, SwitchingTheModeReRendersOnlyWhenAFilterWasActive) {
    Harness h;
    h.take({exact_of({"a.jpg", "b.jpg"}), set_of({"c.png", "d.png"}, "burst")});
    h.bar->_set_detect_mode(1);
    // With no filter set, the results are the same in both modes, so there is nothing to render
    // again.
    EXPECT_EQ(h.rerenders, 0);
    EXPECT_EQ(h.scrolls, 0);
    h.bar->chip(QStringLiteral(".png"))->click();
    const int after_click = h.rerenders;
    h.bar->_set_detect_mode(0);
    // The .png filter has no chip in the kind mode, so the switch drops it, and the results must
    // be rendered again.
    EXPECT_EQ(h.ext, std::nullopt);
    EXPECT_EQ(h.rerenders, after_click + 1);
    // One scroll from the click and one from the switch.
    EXPECT_EQ(h.scrolls, 2);
    h.bar->_set_detect_mode(0);   // the same mode: nothing
    EXPECT_EQ(h.rerenders, after_click + 1);
}

TEST_F(DetectBarTest, TheLastChipMayUseTheWholeWidth) {
    struct Case {
        const char* name;
        std::vector<int> widths;
        int room;
        int kept;
    };
    // "All" 40 wide, gaps of 6, a "more" button 90 wide.
    const Case cases[] = {
        {"everything fits", {50, 50}, 400, 2},
        {"the last one fits only without the more button", {50, 100}, 260, 2},
        {"not the last: room kept for the more button", {100, 50, 50}, 260, 1},
        {"nothing fits", {300}, 200, 0},
    };
    // With {50, 100} the chips end at 40 + 6 + 50 + 6 + 100 = 202, which fits in 260 only because
    // no button follows the last one. With {100, 50, 50} the second chip also ends at 202, but it
    // is not the last and needs 6 + 90 more, 298 in all, so one is kept.
    for (const Case& c : cases) EXPECT_EQ(plx_ui::fit_chip_count(c.widths, 40, c.room, 6, 90), c.kept) << c.name;
}

// Extensions enough for a full bar: `n` of them, each in two files.
std::vector<plx_models::SetPtr> many_extensions(const QStringList& exts) {
    // Every extension gets the same count of two, so the chips keep the order of the list passed
    // in. The running number keeps the paths distinct.
    std::vector<plx_models::SetPtr> sets;
    int i = 0;
    for (const QString& e : exts) {
        ++i;
        sets.push_back(exact_of({QStringLiteral("f%1a").arg(i) + e, QStringLiteral("f%1b").arg(i) + e}));
    }
    return sets;
}

QStringList menu_rows(QMenu* menu) {
    QStringList out;
    // Separators have no useful text, so they get a marker that keeps row positions intact.
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("--") : a->text());
    return out;
}

TEST_F(DetectBarTest, TheMoreMenuListsFlatOrByFamily) {
    const QStringList fourteen = {".jpg", ".png", ".gif", ".cr2", ".nef", ".mp4", ".mov", ".mp3",
                                  ".flac", ".pdf", ".docx", ".zzz", ".qqq", ".webp"};
    // The two sizes fall on either side of the point where the menu changes from a flat list to
    // families.
    for (const int hidden_wanted : {12, 14}) {
        Harness h;
        h.bar->_set_detect_mode(1);
        h.bar->resize(60, 44);   // room for "All" alone
        // Shown, with events run, so the narrow size has really reached the bar before the chips
        // are fitted to it.
        h.bar->show();
        QCoreApplication::processEvents();
        h.take(many_extensions(fourteen.mid(0, hidden_wanted)));
        QCoreApplication::processEvents();
        // Asserted rather than expected, since the row checks below rely on every extension being
        // in the menu.
        ASSERT_EQ(int(h.bar->_detect_hidden.size()), hidden_wanted);
        ASSERT_TRUE(h.bar->_detect_more_btn);
        EXPECT_TRUE(h.bar->_detect_more_btn->text().startsWith(QStringLiteral("+%1 more  ·  ").arg(hidden_wanted)));
        // Fills the menu directly, so the test need not open a popup.
        h.bar->_fill_detect_more();
        const QStringList rows = menu_rows(h.bar->more_menu());
        ASSERT_GE(rows.size(), 3);
        // No filter is set, so "All" carries the check mark.
        EXPECT_EQ(rows.last(), "✓  All");
        if (hidden_wanted == 12) {
            EXPECT_EQ(rows.front(), "     .jpg   2");
            EXPECT_EQ(rows.size(), 12 + 2);
            EXPECT_FALSE(rows.contains("Photos"));
        } else {
            EXPECT_EQ(rows.front(), "Photos");
            // A family heading is a disabled row, so it cannot be chosen as a filter.
            EXPECT_FALSE(h.bar->more_menu()->actions().front()->isEnabled());
            EXPECT_TRUE(rows.contains("RAW"));
            EXPECT_TRUE(rows.contains("Documents"));
            // Within a family the rows keep the bar's order: .zzz precedes .qqq as in the list
            // above, not by alphabet.
            EXPECT_EQ(rows.mid(rows.indexOf("Other"), 3), (QStringList{"Other", "     .zzz   2", "     .qqq   2"}));
        }
        // A row filters like its chip.
        h.bar->more_menu()->actions()[hidden_wanted == 12 ? 0 : 1]->trigger();
        // Row 0 in the flat menu and row 1 under the "Photos" heading are both .jpg.
        EXPECT_EQ(h.ext, ".jpg");
    }
}

TEST_F(DetectBarTest, ALargeResultIsCountedOffTheWindowsThreadThenBuilt) {
    Harness h;
    // Lowered so that two sets already take the background route; the other tests leave it alone
    // and expect the chips at once.
    h.bar->async_min = 2;
    h.take({exact_of({"a.jpg", "b.jpg"}), set_of({"c.png", "d.png"}, "burst")});
    EXPECT_TRUE(h.bar->counting());
    EXPECT_EQ(h.bar->builds(), 0);
    h.bar->_update_detect_bar();   // asked again while its counts are made
    EXPECT_EQ(h.bar->builds(), 0);
    // Another list meanwhile: the bar shows its counts, not the first list's.
    h.take({set_of({"e.jpg", "f.jpg"}, "burst"), set_of({"g.jpg", "h.jpg"}, "burst"), exact_of({"i.jpg", "j.jpg"})});
    // One limit of ten seconds shared by both waiting loops, so a count that never ends fails the
    // test instead of hanging it.
    QDeadlineTimer t(10000);
    while (h.bar->counting() && !t.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Three updates were asked for, but only the newest list led to a build.
    EXPECT_EQ(h.bar->builds(), 1);
    // Two burst sets against one exact set; the first list, with one of each, would have put
    // "Exact copy" first.
    EXPECT_EQ(h.labels(), (QStringList{"All", "Burst shots", "Exact copy"}));
    h.take({exact_of({"a.jpg", "b.jpg"}), set_of({"c.png", "d.png"}, "burst")});
    while (h.bar->counting() && !t.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(h.labels(), (QStringList{"All", "Exact copy", "Burst shots"}));
    // The same sets again: the kept facts, no new pass.
    h.bar->_set_detect_mode(1);
    EXPECT_FALSE(h.bar->counting());
    // The extension counts are ready without another pass, so the kept facts cover both modes.
    EXPECT_EQ(h.labels(), (QStringList{"All", ".jpg", ".png"}));
}

TEST_F(DetectBarTest, FamiliesKeepTheHiddenOrderAndOtherOnlyWhenNeeded) {
    Harness h;
    std::vector<DetectBar::HiddenChip> hidden;
    // The buttons are null because the grouping needs only the extensions.
    for (const char* e : {".mp4", ".jpg", ".cr2", ".png"}) hidden.emplace_back(QString::fromLatin1(e), nullptr);
    const auto families = DetectBar::_extension_families(hidden);
    // Checked before the indexing below, which would read past the end of a shorter list.
    ASSERT_EQ(families.size(), 5u);   // empty families kept, no "Other"
    ASSERT_EQ(families[0].second.size(), 2u);
    // The photo family comes first although .mp4 leads the input: families have a fixed order, and
    // only the entries inside them follow the hidden chips.
    EXPECT_EQ(families[0].second[0].first, ".jpg");
    EXPECT_EQ(families[0].second[1].first, ".png");
    EXPECT_EQ(families[1].first, "RAW");
    EXPECT_TRUE(families[3].second.empty());
    // The empty extension belongs to no named family, so it brings in "Other", placed last.
    hidden.emplace_back(QString(), nullptr);
    EXPECT_EQ(DetectBar::_extension_families(hidden).back().first, "Other");
}

}  // namespace
