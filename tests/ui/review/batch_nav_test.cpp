// The batch bar over ticked fake set cards, and keyboard navigation driven
// by key presses: the highlight's moves and clamps, the target file of
// Space, the guards of marking, and X on a disabled main button.

#include "render_fakes.h"

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/host/removal_request_host.h"
#include "ui/review/batch.h"
#include "ui/review/nav.h"
#include "ui/review/quick.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace plx_ui;
using namespace plx_test;
using plx_models::PhotoList;
using plx_models::PhotoPtr;
using plx_models::PhotoSet;

namespace {

// Every record has the same size, dimensions and time, so the path alone tells two files apart.
// The tests that mark extras expect the first member to be the one kept.
PhotoPtr rec(const QString& path) {
    return plx_models::make_photo({.path = path, .size = 100, .width = 10, .height = 10, .mtime = 1.0});
}

// Set i gets one folder and a letter per file: set_of(1, 3) holds /s1/a.jpg, /s1/b.jpg and
// /s1/c.jpg. A label turns the plain set into a related one, which the tests use as a set the keep
// rule leaves unmarked.
PhotoSet set_of(int i, int n, const QString& label = {}) {
    PhotoList m;
    for (int k = 0; k < n; ++k) m.push_back(rec(QStringLiteral("/s%1/%2.jpg").arg(i).arg(QChar(u'a' + k))));
    return label.isEmpty() ? PhotoSet::plain(std::move(m)) : PhotoSet::related(std::move(m), label);
}

class FakeRemoval final : public RemovalRequestHost {
public:
    // The request is stored before the callback runs, so a test can look at the marks as they
    // stand at the moment of removal. Nothing is deleted.
    void delete_selected(const ViewerRemoval& r) override {
        requests.push_back(r);
        if (on_call) on_call();
    }
    std::vector<ViewerRemoval> requests;
    std::function<void()> on_call;
};

class Rigged : public ::testing::Test {
protected:
    // The quick controller is built before the navigation, which takes a raw pointer to it. All
    // the hosts point at members of this fixture, so the fixture has to outlive the controllers it
    // makes.
    Rigged() {
        plx_i18n::set_language(QStringLiteral("en"));
        QuickHosts qh;
        qh.model = &rig.model;
        qh.render = rig.render.get();
        qh.selection = rig.selection.get();
        qh.controls = &rig.controls;
        qh.protection = &rig.protection;
        qh.toasts = &rig.toasts;
        qh.removal = &removal;
        quick = std::make_unique<QuickController>(std::move(qh));

        BatchHosts bh;
        bh.render = rig.render.get();
        bh.selection = rig.selection.get();
        bh.controls = &rig.controls;
        bh.protection = &rig.protection;
        bh.removal = &removal;
        bh.widgets = [this] { return BatchBar{&bar, count, apply, combo}; };
        batch = std::make_unique<BatchController>(std::move(bh));
        rig.render->batch = batch.get();
        // The text is what the apply button quotes and the data is the rule's key. No signal joins
        // the combo to the controller here, so a test that wants the label to follow the combo
        // connects it itself.
        combo->addItem(QStringLiteral("Best overall"), QStringLiteral("smart"));
        combo->addItem(QStringLiteral("Largest file"), QStringLiteral("largest"));

        NavHosts nh;
        nh.render = rig.render.get();
        nh.window = &rig.window;
        nh.controls = &rig.controls;
        nh.protection = &rig.protection;
        nh.quick = quick.get();
        // Answers false just for a path containing "gone". Files from set_of have no such path, so
        // for them a reveal counts as successful and nothing should be reported missing.
        nh.reveal = [this](const QString& p) {
            revealed << p;
            return !p.contains(u"gone");
        };
        nh.notify_missing = [this](const QString& p) { missing << p; };
        nh.protect_folder = [this](const QString& p) { protected_paths << p; };
        nav = std::make_unique<NavController>(std::move(nh));
        keys.nav = nav.get();
    }
    // The members die in reverse order, so the batch controller goes before the rig. Taking the
    // pointer back first keeps the render from holding a dead controller while the rig is torn
    // down.
    ~Rigged() override { rig.render->batch = nullptr; }
    // Both model lists are the same shared list, as when the duplicates view is on show. The page
    // is finished before returning, because the tests reach for the cards straight away.
    void show(std::vector<PhotoSet> sets) {
        const SetListPtr list = make_set_list(std::move(sets));
        rig.model.current_groups = list;
        rig.model._dup_groups = list;
        rig.render->_render_all();
        rig.finish_page();
    }
    // Sorted, so that expectations can be written in path order whatever order the selection lists
    // its cards in.
    QStringList marked() {
        QStringList out;
        for (FileCardView* f : rig.selection->_marked_cards()) out << f->record()->path;
        out.sort();
        return out;
    }
    // The highlighted set's number, 0 for none.
    int highlighted() const {
        SetCardView* card = nav->_nav_focus_card();
        return card ? card->_slot_idx() : 0;
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&keys, Qt::Key(key), mods); }

    // A window that hands its keys to the navigation as the main window does.
    struct KeyWindow : QWidget {
        NavController* nav = nullptr;
        // A key the navigation does not take goes on to QWidget, whose default handling ignores
        // the event so that it can travel further.
        void keyPressEvent(QKeyEvent* e) override {
            if (!nav->keyPressEvent(e)) QWidget::keyPressEvent(e);
        }
    };

    // Declared first and so destroyed last: the controllers below hold raw pointers into the rig.
    RenderRig rig;
    FakeRemoval removal;
    // Must stand before the label, button and combo, whose initialisers pass it as parent. It owns
    // the three and deletes them.
    QWidget bar;
    QLabel* count = new QLabel(&bar);
    QPushButton* apply = new QPushButton(&bar);
    QComboBox* combo = new QComboBox(&bar);
    std::unique_ptr<QuickController> quick;
    std::unique_ptr<BatchController> batch;
    std::unique_ptr<NavController> nav;
    KeyWindow keys;
    QStringList revealed, missing, protected_paths;
};

// ---- Batch bar ----

using Batch = Rigged;

// Two ticks out of three sets give the plural text, one gives the singular, and none hides the
// bar. The second half reaches the same end through the deselect command instead of single
// unticks.
TEST_F(Batch, TheLabelCountsTicksAndTheBarHidesAtNone) {
    show({set_of(1, 2), set_of(2, 2), set_of(3, 2)});
    // Hidden by hand first, so that finding it shown below proves that a tick brought it up.
    bar.hide();
    rig.card(1)->set_batch_ticked(true);
    rig.card(3)->set_batch_ticked(true);
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(count->text(), QStringLiteral("2 sets selected"));
    rig.card(1)->set_batch_ticked(false);
    EXPECT_EQ(count->text(), QStringLiteral("1 set selected"));
    rig.card(3)->set_batch_ticked(false);
    EXPECT_TRUE(bar.isHidden());

    rig.card(2)->set_batch_ticked(true);
    batch->_batch_deselect();
    EXPECT_FALSE(rig.card(2)->is_batch_ticked());
    EXPECT_TRUE(bar.isHidden());
}

TEST_F(Batch, TheApplyButtonNamesTheRuleInTheCombo) {
    batch->_sync_batch_rule_label();
    EXPECT_EQ(apply->text(), QStringLiteral("Keep Best overall"));
    QObject::connect(combo, &QComboBox::currentIndexChanged, [this] { batch->_sync_batch_rule_label(); });
    combo->setCurrentIndex(1);
    EXPECT_EQ(apply->text(), QStringLiteral("Keep Largest file"));
}

// Sets 1 and 3 are ticked and lose all but their first file. The mark on /s2/a.jpg goes because
// its set is unticked, and the one on /s4/b.jpg goes because a labelled set is not marked by the
// rule, ticked or not.
TEST_F(Batch, DeleteExtrasTakesOnlyTheTickedSetsExtras) {
    show({set_of(1, 3), set_of(2, 3), set_of(3, 2), set_of(4, 2, QStringLiteral("exif-date"))});
    rig.card(2)->file(0)->set_selected(true);   // a mark in an unticked set
    rig.card(4)->file(1)->set_selected(true);   // a ticked set that is never marked
    rig.card(1)->set_batch_ticked(true);
    rig.card(3)->set_batch_ticked(true);
    rig.card(4)->set_batch_ticked(true);
    QStringList at_removal;
    // The marks are read inside the call, since the selection at that moment is what a removal
    // would act on.
    removal.on_call = [&] { at_removal = marked(); };

    batch->_batch_delete_extras();
    ASSERT_EQ(removal.requests.size(), 1u);
    EXPECT_FALSE(removal.requests[0].expand_auto);
    EXPECT_EQ(at_removal, (QStringList{"/s1/b.jpg", "/s1/c.jpg", "/s3/b.jpg"}));
}

// Set 1 gets its extras marked, the hand-made mark on /s2/c.jpg survives because set 2 has no
// tick, and the mark on /s3/a.jpg is cleared because set 3 is labelled. Applying the rule changes
// marks and asks for no removal.
TEST_F(Batch, ApplyRuleLeavesUntickedSetsAndClearsACircumstanceSet) {
    show({set_of(1, 3), set_of(2, 3), set_of(3, 2, QStringLiteral("exif-date"))});
    rig.card(2)->file(2)->set_selected(true);
    rig.card(3)->file(0)->set_selected(true);
    rig.card(1)->set_batch_ticked(true);
    rig.card(3)->set_batch_ticked(true);
    batch->_batch_apply_rule();
    EXPECT_EQ(marked(), (QStringList{"/s1/b.jpg", "/s1/c.jpg", "/s2/c.jpg"}));
    EXPECT_TRUE(removal.requests.empty());

    // Without a tick, "Delete extras" does nothing.
    batch->_batch_deselect();
    batch->_batch_delete_extras();
    EXPECT_TRUE(removal.requests.empty());
}

TEST_F(Batch, AResetUnticksEveryCardWithoutSignals) {
    show({set_of(1, 2), set_of(2, 2)});
    rig.card(1)->set_batch_ticked(true);
    rig.card(2)->set_batch_ticked(true);
    int ticks = 0;
    // Replaced after the ticks were set, so the counter sees nothing but what the reset itself
    // causes.
    rig.card(1)->cb.on_batch_tick = [&](SetCardView*, bool) { ++ticks; };
    batch->_reset_batch_bar();
    EXPECT_FALSE(rig.card(1)->is_batch_ticked());
    EXPECT_FALSE(rig.card(2)->is_batch_ticked());
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(bar.isHidden());
}

// ---- Keyboard navigation ----

using Nav = Rigged;

// From no highlight, Up lands on set 1 just as Down does. Three more Downs from set 1 would reach
// 4, so the highlight stops at 3.
TEST_F(Nav, UpAndDownFromNothingHighlightTheFirstSetAndClampAtTheEnds) {
    show({set_of(1, 2), set_of(2, 2), set_of(3, 2)});
    press(Qt::Key_Up);
    EXPECT_EQ(highlighted(), 1);
    nav->_reset_nav();
    press(Qt::Key_Down);
    EXPECT_EQ(highlighted(), 1);
    // The highlight is written on the card as text in one of two properties: the arrow keys use
    // "focused", the J and K commands "navfocus". A card carries one at a time, which is why J at
    // the last set moves nothing yet still swaps the two.
    EXPECT_EQ(rig.card(1)->property("focused").toString(), QStringLiteral("true"));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(highlighted(), 3);
    EXPECT_EQ(rig.card(1)->property("focused").toString(), QStringLiteral("false"));
    nav->_nav_next_group();   // J
    EXPECT_EQ(highlighted(), 3);
    EXPECT_EQ(rig.card(3)->property("navfocus").toString(), QStringLiteral("true"));
    EXPECT_EQ(rig.card(3)->property("focused").toString(), QStringLiteral("false"));
    nav->_nav_prev_group();   // K
    EXPECT_EQ(highlighted(), 2);
    EXPECT_EQ(rig.card(3)->property("navfocus").toString(), QStringLiteral("false"));
}

TEST_F(Nav, AHiddenOrGoneHighlightStartsAgainFromTheFirstVisibleSet) {
    show({set_of(1, 2), set_of(2, 2), set_of(3, 2)});
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(highlighted(), 2);
    // Set 2 holds the highlight, so hiding it together with set 1 leaves the navigation with a
    // highlight it can't count from.
    rig.card(1)->hide();
    rig.card(2)->hide();
    press(Qt::Key_Down);
    EXPECT_EQ(highlighted(), 3);   // from none: the first visible
    // The card is destroyed while highlighted. The navigation has to notice that and answer null
    // instead of handing out a dead pointer.
    delete rig.card(3);
    EXPECT_EQ(nav->_focused_set(), nullptr);
}

// The target is the single marked file if there is exactly one, otherwise the first file. With b
// and c marked, Space therefore marks a; with b alone marked, it unmarks b.
TEST_F(Nav, SpaceFlipsTheTargetFile) {
    show({set_of(1, 3)});
    press(Qt::Key_Down);
    rig.card(1)->file(1)->set_selected(true);
    rig.card(1)->file(2)->set_selected(true);
    press(Qt::Key_Space);   // two marked: the first file card
    EXPECT_EQ(marked(), (QStringList{"/s1/a.jpg", "/s1/b.jpg", "/s1/c.jpg"}));
    rig.card(1)->file(0)->set_selected(false);
    rig.card(1)->file(2)->set_selected(false);
    press(Qt::Key_Space);   // one marked: that one
    EXPECT_TRUE(marked().isEmpty());

}

TEST_F(Nav, SpaceLeavesProtectedAndLockedTargetsAlone) {
    show({set_of(1, 2), set_of(2, 2)});
    press(Qt::Key_Down);
    // Nothing is marked, so the first file is the target, and its protection keeps Space from
    // marking it.
    rig.card(1)->file(0)->prot = true;
    press(Qt::Key_Space);
    EXPECT_TRUE(marked().isEmpty());
    press(Qt::Key_Down);
    // A single mark makes the second file the target. The lock then blocks the unmarking, so the
    // mark is still there afterwards.
    rig.card(2)->file(1)->set_selected(true);
    rig.card(2)->file(1)->locked = true;   // held by the last-copy lock
    press(Qt::Key_Space);
    EXPECT_EQ(marked(), QStringList{"/s2/b.jpg"});
}

// The steps build on each other: the marks D leaves in set 1 stay in every later expectation, and
// N both collapses set 1 and moves the highlight to set 2.
TEST_F(Nav, CommandsOnTheHighlightedSet) {
    show({set_of(1, 3), set_of(2, 3, QStringLiteral("exif-date")), set_of(3, 2)});
    press(Qt::Key_D);   // nothing highlighted: nothing
    EXPECT_TRUE(marked().isEmpty());
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_TRUE(rig.card(1)->collapsed);
    press(Qt::Key_Enter);
    EXPECT_FALSE(rig.card(1)->collapsed);
    press(Qt::Key_D);
    EXPECT_EQ(marked(), (QStringList{"/s1/b.jpg", "/s1/c.jpg"}));
    press(Qt::Key_N);
    EXPECT_TRUE(rig.card(1)->collapsed);
    EXPECT_EQ(highlighted(), 2);
    rig.card(2)->file(0)->set_selected(true);
    press(Qt::Key_D);   // a set the rule never marks: cleared
    EXPECT_EQ(marked(), (QStringList{"/s1/b.jpg", "/s1/c.jpg"}));

    // Shift+K moves the badge, no marks change.
    rig.card(1)->best_by_rule[QStringLiteral("smart")] = 2;
    // N left the highlight on set 2, so one step back is needed to act on set 1.
    nav->_nav_card(-1);
    rig.card(1)->chosen = true;
    nav->_nav_keep_best();
    EXPECT_TRUE(rig.card(1)->file(2)->best);
    EXPECT_FALSE(rig.card(1)->file(0)->best);
    EXPECT_EQ(marked(), (QStringList{"/s1/b.jpg", "/s1/c.jpg"}));
}

// X follows the card's main action. Set 1's action is disabled, and X then does nothing at all
// instead of falling back to cleaning. Set 2's enabled "keepbest" marks the extras without a
// removal, while a card with no main action is cleaned, which sends the one request.
TEST_F(Nav, XRunsTheMainActionUnlessItIsDisabled) {
    show({set_of(1, 3), set_of(2, 3)});
    rig.card(1)->main = MainAction{QStringLiteral("clean"), false};
    rig.card(2)->main = MainAction{QStringLiteral("keepbest"), true};
    nav->_nav_card(1);
    nav->_nav_clean_current();
    EXPECT_TRUE(marked().isEmpty());
    EXPECT_TRUE(removal.requests.empty());
    nav->_nav_card(1);
    nav->_nav_clean_current();
    EXPECT_EQ(marked(), (QStringList{"/s2/b.jpg", "/s2/c.jpg"}));
    EXPECT_TRUE(removal.requests.empty());
    rig.card(2)->main.reset();   // no main button: clean
    nav->_nav_clean_current();
    EXPECT_EQ(removal.requests.size(), 1u);
}

// Without a highlight the reveal command has no target and reports nothing. With set 1 highlighted
// and no marks, both commands take its first file.
TEST_F(Nav, RevealAndProtectActOnTheTargetFile) {
    show({set_of(1, 2)});
    nav->_nav_reveal();
    EXPECT_TRUE(revealed.isEmpty());
    nav->_nav_card(1);
    nav->_nav_reveal();
    nav->_nav_protect();
    EXPECT_EQ(revealed, QStringList{"/s1/a.jpg"});
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_EQ(protected_paths, QStringList{"/s1/a.jpg"});
}

}  // namespace
