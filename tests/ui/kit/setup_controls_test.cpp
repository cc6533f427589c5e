/*
 * Exercises the setup page's controls: the rail of sections, the pattern pills and the captioned
 * field. Rail and field tests that depend on focus put the control in a shown, active window,
 * because Qt hands out keyboard focus only there. Input goes in as clicks, keys and focus moves,
 * and the results are read from the control's state, its child widgets and its `changed` signal.
 * Widgets removed by the pill control go through Qt's deferred deletion, so tests that look for
 * leftovers flush those events first.
 */
#include "i18n/i18n.h"
#include "kit_events.h"
#include "support/widget_application.h"
#include "ui/kit/labels.h"
#include "ui/kit/setup_controls.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

// A rail of three entries in a shown, active window, counting `changed`.
struct Rail {
    QWidget window;
    KitRail* rail = new KitRail;
    std::vector<int> emitted;
    Rail() {
        auto* box = new QVBoxLayout(&window);
        box->addWidget(rail);
        rail->add(QStringLiteral("folder"), QStringLiteral("Folders"), QStringLiteral("2 folders"));
        rail->add(QStringLiteral("search"), QStringLiteral("What to find"));
        rail->add(QStringLiteral("gear"), QStringLiteral("Speed"), QStringLiteral("Balanced"));
        // Connected after the three entries are in, so `emitted` holds only what a test causes
        // later.
        QObject::connect(rail, &KitRail::changed, &window, [this](int i) { emitted.push_back(i); });
        window.show();
        QApplication::setActiveWindow(&window);
    }
    KitPick* pick(int i) const { return rail->entries()[std::size_t(i)].pick; }
};

// Reads the labels themselves rather than values(), to check what is displayed. A removed pill may
// still be found here until its deferred deletion has run.
QStringList texts_of_pills(const KitTags& tags) {
    QStringList out;
    for (QLabel* l : tags.findChildren<QLabel*>(QStringLiteral("KitTagText"))) out << l->text();
    return out;
}

}  // namespace

TEST(KitRail, ArrowsWrapHomeAndEndJumpAndFocusFollows) {
    struct Row {
        int from;
        int key;
        int to;
    };
    // With entries 0 to 2, Down or Right from 2 wraps to 0, and Up or Left from 0 wraps to 2.
    const Row rows[] = {
        {2, Qt::Key_Down, 0}, {2, Qt::Key_Right, 0}, {0, Qt::Key_Up, 2}, {0, Qt::Key_Left, 2},
        {0, Qt::Key_Down, 1}, {2, Qt::Key_Up, 1},    {1, Qt::Key_Home, 0}, {1, Qt::Key_End, 2},
    };
    Rail r;
    for (const Row& row : rows) {
        r.rail->set_index(row.from, false);
        r.pick(row.from)->setFocus();
        // Cleared after set_index(), so that only the key's own emission is compared and the rows
        // stay independent.
        r.emitted.clear();
        // Built here instead of using press_key(), because the test has to ask the event
        // afterwards whether it was accepted.
        QKeyEvent key(QEvent::KeyPress, row.key, Qt::NoModifier);
        QApplication::sendEvent(r.pick(row.from), &key);
        EXPECT_TRUE(key.isAccepted());
        EXPECT_EQ(r.rail->index(), row.to) << row.from << " key " << row.key;
        EXPECT_EQ(r.emitted, std::vector<int>{row.to});
        EXPECT_TRUE(r.pick(row.to)->hasFocus());
        // Just the selected entry takes Tab focus; the others accept a click but are skipped by
        // Tab. The policy therefore has to move along with the selection.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(r.pick(i)->is_selected(), i == row.to);
            EXPECT_EQ(r.pick(i)->focusPolicy(), i == row.to ? Qt::StrongFocus : Qt::ClickFocus) << "one Tab stop";
        }
    }
    // Other keys reach the entry: Space chooses it.
    r.rail->set_index(0, false);
    r.emitted.clear();
    // Entry 0 is current, yet the key goes to entry 1: the entry that receives Space is the one
    // chosen.
    plx_test::press_key(r.pick(1), Qt::Key_Space);
    EXPECT_EQ(r.emitted, std::vector<int>{1});
}

TEST(KitRail, ClampsReEmitsAndKeepsItsIndexWhenEntriesAreAdded) {
    Rail r;
    // Indexes out of range go to the nearest entry, 5 to 2 and -3 to 0, and still emit.
    r.rail->set_index(5);
    r.rail->set_index(-3);
    EXPECT_EQ(r.emitted, (std::vector<int>{2, 0}));
    r.emitted.clear();
    plx_test::click(r.pick(0));
    plx_test::click(r.pick(0));
    EXPECT_EQ(r.emitted, (std::vector<int>{0, 0})) << "a click on the current entry emits again";
    plx_test::click(r.pick(2));
    EXPECT_EQ(r.rail->index(), 2);

    r.emitted.clear();
    // Growing the rail neither moves the selection nor emits, and the new entry starts unselected
    // and outside the Tab order.
    r.rail->add(QStringLiteral("clock"), QStringLiteral("Schedule"));
    EXPECT_EQ(r.rail->index(), 2);
    EXPECT_TRUE(r.emitted.empty());
    const auto& added = r.rail->entries()[3];
    EXPECT_EQ(added.pick->focusPolicy(), Qt::ClickFocus);
    EXPECT_FALSE(added.icon->pixmap().isNull());
    EXPECT_EQ(added.name->property("sel").toString(), QStringLiteral("false"));
    EXPECT_EQ(r.rail->entries()[2].summary->property("sel").toString(), QStringLiteral("true"));

    // There is no entry 9, so the second call has no effect. set_summary() returns the rail, which
    // is what lets the calls chain.
    r.rail->set_summary(0, QStringLiteral("3 folders"))->set_summary(9, QStringLiteral("x"));
    // A count is glued to its word, so a wrapped summary keeps them together.
    EXPECT_EQ(r.rail->entries()[0].summary->text(), QStringLiteral("3\u00A0folders"));

    KitRail empty;
    // An empty rail has nothing to clamp to and stays at index 0.
    empty.set_index(2);
    EXPECT_EQ(empty.index(), 0);
}

TEST(KitRail, LockWidthTakesTheWidestNamePlusItsRoomOrTheMinimum) {
    KitRail empty;
    // With no names the width is the 50 px of room alone, which beats a minimum of 10 but not one
    // of 158.
    EXPECT_EQ(empty.lock_width(10)->width(), 50);
    EXPECT_EQ(empty.lock_width(158)->maximumWidth(), 158);

    Rail r;
    r.rail->add(QStringLiteral("gear"), QStringLiteral("A much longer section name"));
    int widest = 0;
    for (const auto& e : r.rail->entries()) widest = std::max(widest, e.name->sizeHint().width());
    // Minimum and maximum width are both checked across these cases because the width is locked,
    // not just bounded on one side. A minimum of widest + 90 wins over widest + 50.
    EXPECT_EQ(r.rail->lock_width(0)->minimumWidth(), widest + 50);
    EXPECT_EQ(r.rail->lock_width(widest + 90)->maximumWidth(), widest + 90);
}

// Runs the same steps under both path rules; the parameter goes to the KitTags constructor, so
// neither run depends on the platform.
class KitTagsRule : public ::testing::TestWithParam<PathRule> {};

TEST_P(KitTagsRule, NormalisesRefusesAndRemovesByThePathCaseRule) {
    const bool windows = GetParam() == PathRule::Windows;
    KitTags tags(QStringLiteral("*.tmp"), nullptr, GetParam());
    int changes = 0;
    QObject::connect(&tags, &KitTags::changed, [&] { ++changes; });

    // Values are trimmed, blank ones dropped, and of equal ones the first spelling stays. The
    // Windows rule treats case and both slashes as equal, leaving two of the six; the Posix rule
    // keeps four. Setting values from code does not emit.
    tags.set_values({QStringLiteral("  *.tmp "), QStringLiteral("*.TMP"), QString(), QStringLiteral("   "),
                     QStringLiteral("cache/old"), QStringLiteral("Cache\\OLD")});
    const QStringList kept = windows ? QStringList{"*.tmp", "cache/old"} : QStringList{"*.tmp", "*.TMP", "cache/old", "Cache\\OLD"};
    EXPECT_EQ(tags.values(), kept);
    EXPECT_EQ(texts_of_pills(tags), kept);
    EXPECT_EQ(changes, 0);

    EXPECT_FALSE(tags.add(QStringLiteral("  ")));
    EXPECT_FALSE(tags.add(QStringLiteral(" *.tmp")));
    // Equal to cache/old under the Windows rule and so refused without a signal; under Posix it
    // differs in case from Cache\OLD and is added.
    EXPECT_EQ(tags.add(QStringLiteral("CACHE\\Old")), !windows);
    EXPECT_EQ(changes, windows ? 0 : 1);
    changes = 0;
    EXPECT_TRUE(tags.add(QStringLiteral(" Thumbs.db ")));
    EXPECT_EQ(tags.values().back(), QStringLiteral("Thumbs.db"));
    EXPECT_EQ(changes, 1);

    changes = 0;
    tags.remove(QStringLiteral("nothing"));
    tags.remove(QStringLiteral(" Thumbs.db"));   // not trimmed
    EXPECT_EQ(changes, 0);
    // Removal takes the text untrimmed but still compares by the path rule, so this other spelling
    // removes Thumbs.db only under Windows.
    tags.remove(QStringLiteral("thumbs.DB"));
    EXPECT_EQ(changes, windows ? 1 : 0);
    EXPECT_EQ(tags.values().contains(QStringLiteral("Thumbs.db")), !windows);
}

// The lambda puts the rule's name into the test name, where gtest would otherwise print an index.
INSTANTIATE_TEST_SUITE_P(Rules, KitTagsRule, ::testing::Values(PathRule::Posix, PathRule::Windows),
                         [](const auto& info) { return info.param == PathRule::Windows ? "Windows" : "Posix"; });

TEST(KitTags, EntryCommitsOnceOnReturnAndOnLeavingAndAnEmptyOneJustCloses) {
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    auto* tags = new KitTags(QStringLiteral("e.g. *.tmp"));
    auto* other = new QLineEdit;
    box->addWidget(tags);
    box->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    int changes = 0;
    QObject::connect(tags, &KitTags::changed, [&] { ++changes; });

    EXPECT_EQ(tags->add_button()->text(), plx_i18n::tr("ss_add_pattern"));
    // Looks up the last layout item anew at each call, since the entry field and the add button
    // take turns in that place.
    const auto last_item = [&] { return tags->layout()->itemAt(tags->layout()->count() - 1)->widget(); };

    struct Row {
        const char* typed;
        bool by_return;
        QStringList after;
        int changes;
    };
    // The rows share one control, so `after` accumulates, while `changes` counts for its row
    // alone. A blank or duplicate entry closes the field and leaves the list as it was.
    const Row rows[] = {
        {"*.log", true, {"*.log"}, 1},
        {"", true, {"*.log"}, 0},
        {"  ", false, {"*.log"}, 0},
        {"*.bak", false, {"*.log", "*.bak"}, 1},
        {"*.log", true, {"*.log", "*.bak"}, 0},   // a duplicate goes without a word
    };
    for (const Row& r : rows) {
        changes = 0;
        plx_test::click(tags->add_button());
        QLineEdit* entry = tags->entry();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->placeholderText(), QStringLiteral("e.g. *.tmp"));
        EXPECT_EQ(last_item(), entry) << "the field stands where the add button stood";
        EXPECT_TRUE(tags->add_button()->isHidden());
        EXPECT_TRUE(entry->hasFocus());
        plx_test::click(tags->add_button());
        EXPECT_EQ(tags->entry(), entry) << "one field at a time";

        entry->setText(QString::fromLatin1(r.typed));
        // An entry is committed in two ways, by Return or by losing focus to the other field.
        if (r.by_return) plx_test::press_key(entry, Qt::Key_Return);
        else other->setFocus();
        // Leaving after a Return must not commit a second time; the change count below would show
        // it.
        if (r.by_return) other->setFocus();   // the end of editing after the Return finds no field
        EXPECT_EQ(tags->entry(), nullptr) << r.typed;
        EXPECT_EQ(tags->values(), r.after) << r.typed;
        EXPECT_EQ(changes, r.changes) << r.typed;
        EXPECT_EQ(last_item(), tags->add_button());
        EXPECT_FALSE(tags->add_button()->isHidden());
    }
    // entry() is null at once, but the closed fields themselves live until their deferred
    // deletion. No event loop runs here, so it is triggered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tags->findChildren<QLineEdit*>().isEmpty());
}

TEST(KitTags, PillRemoveButtonDropsItsPattern) {
    KitTags tags;
    tags.set_values({QStringLiteral("a"), QStringLiteral("b<i>"), QStringLiteral("c")});
    // The buttons come in the order of the values, so xs[1] belongs to the middle pattern. That
    // one contains markup, to check that its label shows it literally.
    const auto xs = tags.findChildren<QPushButton*>(QStringLiteral("KitTagX"));
    ASSERT_EQ(xs.size(), 3);
    EXPECT_EQ(xs[1]->toolTip(), plx_i18n::trt(QStringLiteral("Remove")));
    const auto texts = tags.findChildren<QLabel*>(QStringLiteral("KitTagText"));
    EXPECT_EQ(texts[1]->textFormat(), Qt::PlainText);
    int changes = 0;
    QObject::connect(&tags, &KitTags::changed, [&] { ++changes; });
    plx_test::click(xs[1]);
    EXPECT_EQ(tags.values(), (QStringList{"a", "c"}));
    EXPECT_EQ(changes, 1);
    // Lets the removed pill really go before the labels are counted. `xs` and `texts` hold plain
    // pointers and should not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(texts_of_pills(tags), (QStringList{"a", "c"}));
}

TEST(KitField, BoxHoldsControlAndUnitAndNamesWhatHasNoName) {
    auto* edit = new QLineEdit;
    // An empty unit text adds no unit label, so the control is alone in the box.
    KitField bare(QStringLiteral("Minimum size"), edit, QString());
    EXPECT_EQ(bare.box()->layout()->count(), 1);
    EXPECT_EQ(edit->objectName(), QStringLiteral("KitFieldCtl"));
    EXPECT_EQ(bare.widget(), edit);
    EXPECT_EQ(bare.caption()->objectName(), QStringLiteral("KitFieldCap"));
    EXPECT_EQ(bare.objectName(), QStringLiteral("KitFieldWrap"));

    auto* named = new QLineEdit;
    // A name set beforehand survives; the default KitFieldCtl is given only to a control without
    // one, as `edit` above.
    named->setObjectName(QStringLiteral("MinPixels"));
    KitField texted(QStringLiteral("Pixels"), named, QStringLiteral("MP"));
    EXPECT_EQ(named->objectName(), QStringLiteral("MinPixels"));
    ASSERT_EQ(texted.box()->layout()->count(), 2);
    // The unit follows the control in the box, hence item 1.
    auto* unit = qobject_cast<QLabel*>(texted.box()->layout()->itemAt(1)->widget());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->objectName(), QStringLiteral("KitFieldUnit"));
    EXPECT_EQ(unit->text(), QStringLiteral("MP"));
}

TEST(KitField, FocusMarkStaysWhileFocusMovesToTheUnitAndGoesWhenItLeaves) {
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    auto* units = new QComboBox;
    auto* field = new KitField(QStringLiteral("Maximum size"), edit, units);
    auto* outside = new QLineEdit;
    box->addWidget(field);
    box->addWidget(outside);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_EQ(units->objectName(), QStringLiteral("KitFieldUnitCtl"));

    // Read afresh for each check. An invalid variant means the property does not exist, which is
    // the unfocused state both before the first focus and after the last.
    const auto mark = [&] { return field->box()->property("focused"); };
    outside->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(mark().isValid());
    edit->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(mark().toString(), QStringLiteral("true"));
    // Focus passes from one child of the field to another, so the mark has to survive the edit's
    // loss of focus.
    units->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(mark().toString(), QStringLiteral("true"));
    outside->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(mark().isValid()) << "absent, not false";
    // Focusing once more shows that the mark can return after it was removed.
    edit->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(mark().toString(), QStringLiteral("true"));
}
