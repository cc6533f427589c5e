/*
 * Drives chips, switch rows and notices with the clicks and keys a user would send, then reads
 * back their state, signals, labels and the dynamic properties they carry. User flips are told
 * apart from setChecked by collecting the toggled signals in a list. Icons are compared as images,
 * and ScopedNoIcons makes drawing fail for a scope so the fallbacks can be seen. The widgets are
 * not shown, so visibility is judged by isHidden, which reports a widget's own flag whatever its
 * parents do.
 */
#include "kit_events.h"
#include "support/widget_application.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/widget_helpers.h"
#include "ui/kit/widget_state.h"
#include "ui/theme/colours.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

// The `toggled` signals a control sent.
template <class Control>
std::vector<bool>& toggles_of(Control& c) {
    // The list lives on the heap because the connection outlasts this function. It is deleted with
    // the control, so the returned reference must not be used after that.
    auto* seen = new std::vector<bool>;
    QObject::connect(&c, &Control::toggled, &c, [seen](bool on) { seen->push_back(on); });
    QObject::connect(&c, &QObject::destroyed, [seen] { delete seen; });
    return *seen;
}

// An unset property reads as an empty string, so it fails a comparison with "true" and does not
// pass unnoticed.
QString prop(const QWidget* w, const char* name) { return w->property(name).toString(); }

TEST(KitChip, SetCheckedIsSilentAndEveryFlipEmitsTheStateThatFollows) {
    KitChip chip(QStringLiteral("JPEG"), {.count = QStringLiteral("812")});
    auto& toggles = toggles_of(chip);
    chip.setChecked(false);   // the state it has
    chip.setChecked(true);
    EXPECT_TRUE(chip.isChecked());
    EXPECT_EQ(prop(&chip, "on"), QStringLiteral("true"));
    EXPECT_EQ(prop(chip.name_label(), "on"), QStringLiteral("true"));
    EXPECT_TRUE(toggles.empty());

    // From checked, the left click gives false, then Space, Return and Enter give true, false and
    // true. The right click and the A key add nothing, which leaves four entries.
    plx_test::click(&chip);
    plx_test::click(&chip, Qt::RightButton);   // not a flip
    for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) plx_test::press_key(&chip, key);
    plx_test::press_key(&chip, Qt::Key_A);
    EXPECT_EQ(toggles, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(prop(chip.count_label(), "on"), QStringLiteral("true"));
}

TEST(KitChip, ReadOnlyFlipsDisabledDoesNotAndWithoutATickTheStateStays) {
    KitChip read_only(QStringLiteral("ZIP"), {.count = QStringLiteral("listed"), .read_only = true});
    EXPECT_EQ(prop(&read_only, "ro"), QStringLiteral("true"));
    // Read-only marks the chip through its "ro" property but does not stop the user from flipping
    // it. Disabling does, for both mouse and keyboard.
    plx_test::click(&read_only);
    EXPECT_TRUE(read_only.isChecked());

    KitChip disabled(QStringLiteral("7z"));
    disabled.setEnabled(false);
    plx_test::click(&disabled);
    plx_test::press_key(&disabled, Qt::Key_Space);
    EXPECT_FALSE(disabled.isChecked());

    // Without a tick box the "on" property is what carries the checked state, so it must still
    // change with a click.
    KitChip bare(QStringLiteral("Large"), {.tick = false, .compact = true});
    EXPECT_TRUE(bare.tick_box()->isHidden());
    EXPECT_EQ(prop(&bare, "sz"), QStringLiteral("s"));
    EXPECT_EQ(prop(bare.name_label(), "sz"), QStringLiteral("s"));
    plx_test::click(&bare);
    EXPECT_TRUE(bare.isChecked());
    EXPECT_EQ(prop(&bare, "on"), QStringLiteral("true"));
    EXPECT_EQ(bare.layout()->contentsMargins(), QMargins(6, 2, 8, 2));
}

TEST(KitChip, TheCountShowsOnlyWhenNotEmptyAndTheLockReachesTheLabels) {
    KitChip chip(QStringLiteral("HEIC"));
    EXPECT_TRUE(chip.count_label()->isHidden());
    chip.set_count(QStringLiteral("96"));
    EXPECT_FALSE(chip.count_label()->isHidden());
    chip.set_count(QString());
    EXPECT_TRUE(chip.count_label()->isHidden());
    // set_count returns the chip, so calls can be chained. An empty text hides the label just as a
    // null one does.
    chip.set_count(QStringLiteral("3"))->set_count(QStringLiteral(""));
    EXPECT_TRUE(chip.count_label()->isHidden());

    EXPECT_FALSE(chip.property("locked").isValid());   // absent until first set
    // The property has to be set on the labels as well as the chip, since a dynamic property does
    // not pass from a parent to its children.
    _set_locked(&chip, true);
    for (const QWidget* w : {static_cast<const QWidget*>(&chip), static_cast<const QWidget*>(chip.name_label()),
                             static_cast<const QWidget*>(chip.count_label())})
        EXPECT_EQ(prop(w, "locked"), QStringLiteral("true"));
}

TEST(KitChip, AnIconIsShownOnlyWithANameAndKeptWhenItCannotBeDrawn) {
    KitChip plain(QStringLiteral("Photos"));
    EXPECT_TRUE(plain.icon_label()->isHidden());
    KitChip with_icon(QStringLiteral("Photos"), {.icon = QStringLiteral("folder")});
    EXPECT_FALSE(with_icon.icon_label()->isHidden());
    const QImage drawn = with_icon.icon_label()->pixmap().toImage();
    EXPECT_FALSE(drawn.isNull());
    // While icons cannot be drawn, retheme must leave the old pixmap in place. Replacing it with
    // an empty one would leave a blank gap beside the name.
    ScopedNoIcons no_icons;
    with_icon.retheme();
    EXPECT_EQ(with_icon.icon_label()->pixmap().toImage(), drawn);
}

TEST(KitSwitchRow, FlipsAsAWholeAndSetTextLeavesWhatItIsNotGiven) {
    KitSwitchRow row(QStringLiteral("Keep the folder tree"), QStringLiteral("Copies land where they were"));
    auto& toggles = toggles_of(row);
    EXPECT_TRUE(row.cost_label()->isHidden());   // no cost, the name alone
    // The inner switch takes neither focus nor mouse, so the row is the single place where input
    // arrives and one click cannot flip the state twice.
    EXPECT_EQ(row.sw->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(row.sw->testAttribute(Qt::WA_TransparentForMouseEvents));
    row.setChecked(true);
    EXPECT_TRUE(toggles.empty());
    plx_test::click(&row);
    plx_test::press_key(&row, Qt::Key_Return);
    EXPECT_EQ(toggles, (std::vector<bool>{false, true}));
    EXPECT_TRUE(row.sw->isChecked());

    row.set_text(QStringLiteral("Keep the tree"));
    EXPECT_EQ(row.description_label()->text(), QStringLiteral("Copies land where they were"));
    EXPECT_FALSE(row.description_label()->isHidden());
    // No value leaves a text as it is, while an empty one clears it and hides its label. Giving a
    // text again brings the label back.
    row.set_text(std::nullopt, QString());
    EXPECT_EQ(row.name_label()->text(), QStringLiteral("Keep the tree"));
    EXPECT_TRUE(row.description_label()->isHidden());
    row.set_text(std::nullopt, QStringLiteral("Back again"));
    EXPECT_FALSE(row.description_label()->isHidden());

    KitSwitchRow costly(QStringLiteral("Zip backup"), {}, QStringLiteral("+1.2 GB"));
    EXPECT_FALSE(costly.cost_label()->isHidden());
    EXPECT_TRUE(costly.description_label()->isHidden());
}

// Builds the expected icon at the size the notice uses, so the two images can be compared pixel by
// pixel.
QImage icon_image(QStringView name, const QString& ink) {
    return _icon_in(name, ink, KitNotice::ICON_PX).pixmap(KitNotice::ICON_PX, KitNotice::ICON_PX).toImage();
}

// The notice reports an unknown tone as it was given, also in its property. Only the icon, ink and
// glyph fall back to those of "info".
TEST(KitNotice, EachToneHasItsIconInkAndGlyphAndAnUnknownToneReadsAsInformation) {
    struct Row {
        const char* tone;
        const char16_t* icon;
        QString ink;
        const char* glyph;
    };
    const Row rows[] = {
        {"info", u"info", _pal(plx_theme::Token::accent), "i"},
        {"warn", u"warn", _pal(plx_theme::Token::delete_), "!"},
        {"ok", u"check", plx_theme::semantic_ink(u"ok"), "\u2713"},
        {"odd", u"info", _pal(plx_theme::Token::accent), "i"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tone);
        KitNotice notice(QStringLiteral("Two folders are missing"), QString::fromLatin1(r.tone));
        EXPECT_EQ(notice.tone(), QString::fromLatin1(r.tone));
        EXPECT_EQ(prop(&notice, "tone"), QString::fromLatin1(r.tone));
        const QImage want = icon_image(r.icon, r.ink);
        ASSERT_FALSE(want.isNull());
        EXPECT_EQ(notice.icon_label()->pixmap().toImage(), want);
        // Declared after the drawn icon has been compared, since it would blank that one too. It
        // ends with each round, so the next tone can draw again.
        ScopedNoIcons no_icons;
        KitNotice bare(QString(), QString::fromLatin1(r.tone));
        EXPECT_EQ(bare.icon_label()->text(), QString::fromUtf8(r.glyph));
    }
}

TEST(KitNotice, ActionsLineUpInOrderAndAddingOneShowsAHiddenRowAgain) {
    KitNotice notice(QStringLiteral("Drive E: is gone"), QStringLiteral("warn"));
    EXPECT_TRUE(notice.actions_host()->isHidden());
    int retried = 0;
    // The last argument makes this the primary action. Left out, as for the second button, it
    // gives the "Ghost" name instead.
    QPushButton* retry = notice.add_action(QStringLiteral("Retry"), [&] { ++retried; }, true);
    EXPECT_EQ(retry->objectName(), QStringLiteral("PrimaryAction"));
    EXPECT_FALSE(notice.actions_host()->isHidden());
    // Hides the row on purpose, so that the next add_action has something to undo.
    notice.set_actions_visible(false);
    QPushButton* ignore = notice.add_action(QStringLiteral("Ignore"), {});
    EXPECT_EQ(ignore->objectName(), QStringLiteral("Ghost"));
    EXPECT_FALSE(notice.actions_host()->isHidden());
    // New buttons go in before the stretch, which therefore moves from index 1 to index 2 with the
    // second action.
    const QLayout* row = notice.actions_host()->layout();
    EXPECT_EQ(row->itemAt(0)->widget(), retry);
    EXPECT_EQ(row->itemAt(1)->widget(), ignore);
    EXPECT_NE(row->itemAt(2)->spacerItem(), nullptr);   // the closing stretch stays last
    retry->click();
    ignore->click();   // no slot: nothing happens
    EXPECT_EQ(retried, 1);
}

}  // namespace
