/*
 * Tests the kinds of pick group, KitSeg, DestList and KitOptCards, along with the single KitPick,
 * KitVariant and WrapNote. The groups share KitPickGroup's way of selecting, so clicks, keys and
 * set_index are tried mainly on a KitSeg, and the other group tests look at what each adds: keys,
 * captions, radio dots and extras. The widgets are not shown; events are sent to them directly and
 * the results are read from properties, signals and the accessibility interface.
 */
#include "kit_events.h"
#include "support/widget_application.h"
#include "ui/kit/picks.h"

#include <QAccessible>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace plx_ui;

namespace {

// The `changed` signals a group sent.
struct Changes {
    // The lambda keeps this object's address, so a Changes must stay where it was built and must
    // not be copied to collect elsewhere. The group is also the receiver, so the connection ends
    // with it.
    std::vector<int> seen;
    explicit Changes(KitPickGroup& group) {
        QObject::connect(&group, &KitPickGroup::changed, &group, [this](int i) { seen.push_back(i); });
    }
};

using Segs = std::vector<KitSeg::Option>;

// The "sel" property as text; empty when it was never set.
QString sel(const QWidget* w) { return w->property("sel").toString(); }

std::vector<QString> segpos_of(const KitSeg& seg) {
    std::vector<QString> out;
    for (const KitPick* p : seg.picks()) out.push_back(p->property("segpos").toString());
    return out;
}

TEST(KitSeg, EndsAreRoundedAndItStartsAtTheFirstWithoutASignal) {
    // A lone pick counts as the left end and gets no "right" of its own.
    EXPECT_EQ(segpos_of(KitSeg(Segs{{"Only", ""}})), std::vector<QString>{"left"});
    EXPECT_EQ(segpos_of(KitSeg(Segs{{"A", ""}, {"B", ""}})), (std::vector<QString>{"left", "right"}));
    EXPECT_EQ(segpos_of(KitSeg(Segs{{"A", ""}, {"B", ""}, {"C", ""}})), (std::vector<QString>{"left", "mid", "right"}));

    KitSeg seg(Segs{{"At intervals", "A fixed gap"}, {"On a day", ""}});
    EXPECT_EQ(seg.objectName(), QStringLiteral("KitSeg"));
    EXPECT_EQ(seg.picks()[0]->objectName(), QStringLiteral("KitSegBtn"));
    EXPECT_EQ(seg.index(), 0);
    // The subtitle exists, empty, and carries the pick's selection with the title.
    ASSERT_EQ(seg.subtitles().size(), 2u);
    EXPECT_EQ(sel(seg.subtitles()[0]), QStringLiteral("true"));
    EXPECT_EQ(sel(seg.subtitles()[1]), QStringLiteral("false"));
    // A list that is too long loses its surplus, and a shorter one leaves the remaining subtitles
    // as they were, which the next two calls show.
    seg.set_subs({QStringLiteral("Every 2 h"), QStringLiteral("Mondays"), QStringLiteral("surplus")});
    EXPECT_EQ(seg.subtitles()[1]->text(), QStringLiteral("Mondays"));
    seg.set_subs({QStringLiteral("Every 3 h")});
    EXPECT_EQ(seg.subtitles()[1]->text(), QStringLiteral("Mondays"));
}

// A click always reports, even on the pick that is already selected, so a listener must cope with
// the same index twice in a row. Here the first click lands on the pick the group started with,
// and the clicks give 0, 1, 1.
TEST(KitPickGroup, AClickOnTheSelectedPickEmitsAgainAndSetIndexEmitsOnlyWhenAsked) {
    KitSeg seg(Segs{{"Every folder", ""}, {"Just one", ""}});
    Changes changes(seg);
    plx_test::click(seg.picks()[0]);
    plx_test::click(seg.picks()[1]);
    plx_test::click(seg.picks()[1]);
    EXPECT_EQ(changes.seen, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(seg.index(), 1);
    seg.set_index(0, false);
    // Still the three signals of the clicks: the silent set_index moved the selection without
    // adding one.
    EXPECT_EQ(changes.seen.size(), 3u);
    EXPECT_EQ(sel(seg.picks()[0]), QStringLiteral("true"));
    EXPECT_EQ(sel(seg.picks()[1]), QStringLiteral("false"));

    // A right press does nothing; the keys that activate a button do.
    plx_test::click(seg.picks()[1], Qt::RightButton);
    EXPECT_EQ(seg.index(), 0);
    for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        // Back to the first pick each time, so that every key has to move the selection by itself.
        seg.set_index(0, false);
        plx_test::press_key(seg.picks()[1], key);
        EXPECT_EQ(seg.index(), 1) << key;
    }
}

// Records the keys that pass on to it.
class Parent final : public QWidget {
public:
    std::vector<int> keys;

protected:
    // Does not call the base class, so the event stays accepted and ends here. Qt hands a key
    // event to the parent only when the child ignored it, so an entry in `keys` means that the
    // pick let it pass.
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

TEST(KitPickGroup, ArrowKeysPassOnToTheParent) {
    Parent parent;
    // Deleted by its parent.
    auto* seg = new KitSeg(Segs{{"A", ""}, {"B", ""}}, &parent);
    for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Down}) plx_test::press_key(seg->picks()[0], key);
    EXPECT_EQ(parent.keys, (std::vector<int>{Qt::Key_Left, Qt::Key_Right, Qt::Key_Down}));
    // The arrows reached the parent without moving the selection on the way.
    EXPECT_EQ(seg->index(), 0);
    EXPECT_EQ(seg->picks()[0]->focusPolicy(), Qt::StrongFocus);
}

// Two options share the key "trash" on purpose, and three have no description, so the tests can
// check how a key is looked up and where a note is left out.
std::vector<DestList::Option> routes() {
    return {{"copy", "Copy", "Copies them"}, {"zip", "Zip", ""}, {"trash", "Recycle bin", "Recoverable"},
            {"trash", "Bin again", ""}, {"quarantine", "Quarantine", ""}};
}

TEST(DestList, KeysOutOfRangeIndexesAndUnknownKeys) {
    DestList list(routes());
    Changes changes(list);
    // The keys stand in option order with the duplicate kept, so a position here is also the index
    // of the pick.
    EXPECT_EQ(list.keys(), (QStringList{"copy", "zip", "trash", "trash", "quarantine"}));
    EXPECT_EQ(list.key(), QStringLiteral("copy"));
    list.set_key(QStringLiteral("trash"));   // the first of two
    EXPECT_EQ(list.index(), 2);
    EXPECT_TRUE(list.dots()[2]->isChecked());
    EXPECT_FALSE(list.dots()[0]->isChecked());
    // The signal is asked for, yet none is sent: an unknown key is dropped before anything
    // changes.
    list.set_key(QStringLiteral("shred"), true);   // unknown: nothing
    EXPECT_EQ(list.index(), 2);
    EXPECT_TRUE(changes.seen.empty());
    list.set_key(QStringLiteral("zip"), true);
    EXPECT_EQ(changes.seen, std::vector<int>{1});

    // With nothing selected index() falls back to 0 and key() to the first option, so neither
    // tells "none" from "the first"; is_selected() on the picks does.
    list.set_index(9, false);   // none selected
    for (const KitPick* p : list.picks()) EXPECT_FALSE(p->is_selected());
    for (const QRadioButton* d : list.dots()) EXPECT_FALSE(d->isChecked());
    EXPECT_EQ(list.index(), 0);
    EXPECT_EQ(list.key(), QStringLiteral("copy"));

    DestList empty({});
    // Only a list without options has no key at all.
    EXPECT_EQ(empty.key(), std::nullopt);
    EXPECT_TRUE(empty.keys().isEmpty());
}

TEST(DestList, CardsCarryWrappedDescriptionsAndRowsStandUnderTheirCaptions) {
    DestList cards(routes());
    EXPECT_EQ(cards.picks()[0]->objectName(), QStringLiteral("KitOptCard"));
    const auto note_of = [](const KitPick* p) { return p->findChild<QLabel*>(QStringLiteral("KitOptWhy")); };
    // The cast checks the type as well as the name: the note has to be a WrapNote for its height
    // to follow its width.
    EXPECT_NE(dynamic_cast<WrapNote*>(note_of(cards.picks()[0])), nullptr);
    EXPECT_EQ(note_of(cards.picks()[1]), nullptr);   // no description, no note

    // Each group takes the next options in order, as many as its number says. Here 2 + 2 cover the
    // first four of five.
    DestList rows(routes(), std::vector<DestList::Group>{{"Nothing is removed", 2}, {"", 2}});
    EXPECT_EQ(rows.keys(), (QStringList{"copy", "zip", "trash", "trash"}));   // the fifth gets no row
    ASSERT_EQ(rows.picks().size(), 4u);
    EXPECT_EQ(rows.picks()[0]->objectName(), QStringLiteral("KitOptRow"));
    EXPECT_EQ(rows.picks()[0]->toolTip(), QStringLiteral("Copies them"));
    // In a row the description goes into the tip. The group's caption has the same object name as
    // a note but is not inside the row, so this search does not meet it.
    EXPECT_EQ(note_of(rows.picks()[0]), nullptr);
    // One line between two groups, none before the first or after the last.
    EXPECT_EQ(rows.findChildren<QFrame*>(QStringLiteral("Divider")).size(), 1);
    // The caption follows its group's rows; the empty one is left out.
    auto* box = static_cast<QVBoxLayout*>(rows.layout());
    QStringList order;
    // Items of the layout that are no widgets, such as spacing, give null and are passed over.
    for (int i = 0; i < box->count(); ++i)
        if (QWidget* w = box->itemAt(i)->widget()) order << w->objectName();
    EXPECT_EQ(order, (QStringList{"KitOptRow", "KitOptRow", "KitOptWhy", "Divider", "KitOptRow", "KitOptRow"}));
}

TEST(KitOptCards, TheDotFollowsTheSelectionAndTheExtraStaysInteractive) {
    auto* extra = new QWidget;
    KitOptCards cards({{"Fast", "", "Bytes only", nullptr}, {"Thorough", "+2 min", "Looks at pictures", extra}});
    // One entry for each card, null where a card has no extra, so that the index matches the
    // pick's.
    EXPECT_EQ(cards.extras, (std::vector<QWidget*>{nullptr, extra}));
    // The cost label is made only when there is a cost to show.
    EXPECT_EQ(cards.picks()[0]->findChild<QLabel*>(QStringLiteral("KitCost")), nullptr);
    EXPECT_NE(cards.picks()[1]->findChild<QLabel*>(QStringLiteral("KitCost")), nullptr);
    // The extra keeps its own mouse events, unlike the dot checked at the end, which lets them
    // through.
    EXPECT_FALSE(extra->testAttribute(Qt::WA_TransparentForMouseEvents));
    plx_test::click(cards.picks()[1]);
    EXPECT_TRUE(cards.dots()[1]->isChecked());
    EXPECT_FALSE(cards.dots()[0]->isChecked());
    // tracked() holds the widgets that mirror the pick's selection, so that their own "sel"
    // changes with it.
    for (const QWidget* label : cards.picks()[1]->tracked()) EXPECT_EQ(sel(label), QStringLiteral("true"));
    const QRadioButton* dot = cards.dots()[0];
    // The group alone decides which dot is checked. Qt's own exclusion would refuse to uncheck the
    // last one, and DestList needs that when no pick is selected. Without focus or mouse events of
    // its own, the dot leaves both to the card.
    EXPECT_FALSE(dot->autoExclusive());
    EXPECT_EQ(dot->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(dot->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// What an assistive tool reads of a pick.
struct Read {
    QString name;
    QAccessible::Role role;
    bool checked;
    bool selected;
};
Read read(KitPick* pick) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(pick);
    // A pick without an interface gives values that fail the comparison, so the test reports it
    // and does not crash.
    if (!a) return {QStringLiteral("<none>"), QAccessible::NoRole, false, false};
    return {a->text(QAccessible::Name), a->role(), bool(a->state().checked), bool(a->state().selected)};
}

TEST(PickAccessible, NamesRolesAndStates) {
    KitSeg seg(Segs{{"At intervals", "A fixed gap"}, {"Every folder", ""}});
    const Read first = read(seg.picks()[0]);
    // Title and subtitle are joined by a dash; the second pick, with an empty subtitle, is read
    // without one.
    EXPECT_EQ(first.name, QStringLiteral("At intervals \u2014 A fixed gap"));
    EXPECT_EQ(first.role, QAccessible::RadioButton);
    EXPECT_TRUE(first.checked);
    EXPECT_TRUE(first.selected);
    const Read second = read(seg.picks()[1]);
    EXPECT_EQ(second.name, QStringLiteral("Every folder"));
    EXPECT_FALSE(second.checked);
    EXPECT_FALSE(second.selected);
    // Set without a signal, and the states still follow, since they are read from the selection
    // when asked.
    seg.set_index(1, false);
    EXPECT_TRUE(read(seg.picks()[1]).checked);
    EXPECT_FALSE(read(seg.picks()[0]).selected);

    // Labels of symbols, white space, pictures or explicitly hidden are not read.
    KitPick pick;
    // The labels get the pick as their parent when they are added to this layout; until then it
    // has no text to be named by.
    auto* col = new QVBoxLayout(&pick);
    auto* tick = new QLabel(QStringLiteral("\u2713"));
    auto* blank = new QLabel(QStringLiteral("   "));
    auto* picture = new QLabel;
    QPixmap dot(4, 4);
    dot.fill(Qt::red);
    picture->setPixmap(dot);
    auto* hidden = new QLabel(QStringLiteral("Secret"));
    auto* greek = new QLabel(QStringLiteral("  Αντίγραφα 3 "));
    for (QLabel* l : {tick, blank, picture, hidden, greek}) col->addWidget(l);
    // The pick is never shown, so none of its labels is visible. Only an explicit hide() may leave
    // one out, or the Greek label would be lost too.
    hidden->hide();
    EXPECT_EQ(read(&pick).name, QStringLiteral("Αντίγραφα 3"));
    // A set role replaces the default one of a radio button.
    pick.set_a11y_role(QAccessible::PageTab);
    EXPECT_EQ(read(&pick).role, QAccessible::PageTab);
    // A name set by hand wins over the one gathered from the labels.
    pick.setAccessibleName(QStringLiteral("Duplicates tab"));
    EXPECT_EQ(read(&pick).name, QStringLiteral("Duplicates tab"));
    // The labels are read as part of the pick's name and not offered again as children, though the
    // pick holds five.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&pick)->childCount(), 0);
}

TEST(KitVariant, StartsOnAndMirrorsItsStateOntoDotAndName) {
    KitVariant v(QStringLiteral("Crops"));
    EXPECT_EQ(v.property("state").toString(), QStringLiteral("on"));
    v.set_state(QStringLiteral("dim"));
    // The state is put on the dot and the name as well, since a style rule that selects by
    // property looks at the widget it styles.
    for (const QWidget* w : {static_cast<const QWidget*>(&v), static_cast<const QWidget*>(v.dot()),
                             static_cast<const QWidget*>(v.name())})
        EXPECT_EQ(w->property("state").toString(), QStringLiteral("dim"));
    EXPECT_EQ(v.dot()->size(), QSize(6, 6));
}

TEST(WrapNote, AssumesItsFallbackWidthUntilLaidOutThenFollowsItsWidth) {
    // Long enough to wrap at 260 px, so that a narrower width has to make it taller.
    WrapNote note(QStringLiteral("Moves the copies to a folder of your choice; nothing is deleted, and the "
                                 "folder tree is kept so that every file can go back where it was."));
    // Before any layout has given it a width, the note answers as if it were 260 wide.
    EXPECT_EQ(note.sizeHint(), QSize(260, note.heightForWidth(260)));
    // A minimum width of 1 lets a layout squeeze the note as far as it likes, while the height is
    // still the one for the assumed width.
    EXPECT_EQ(note.minimumSizeHint(), QSize(1, note.heightForWidth(260)));
    // Width 0 is treated as 1, so the text is still measured against a real width.
    EXPECT_EQ(note.heightForWidth(0), note.heightForWidth(1));
    // From the first resize on the hints use the real width; the height of 10 given here plays no
    // part in them.
    note.resize(120, 10);
    EXPECT_EQ(note.sizeHint(), QSize(120, note.heightForWidth(120)));
    EXPECT_GT(note.heightForWidth(120), note.heightForWidth(260));
    EXPECT_EQ(note.minimumSizeHint().width(), 1);
}

}  // namespace
