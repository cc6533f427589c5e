/*
 * Checks a row of drive chips, a split button whose main half carries a verb, a removable chip and
 * a thin progress band. The chip tests give the row a set width, fill it with rates and counts,
 * and look at which chips show, which one is marked as lagging and what each one says. Chips stay
 * in the list between fills and are hidden when not needed, so a second fill works on what the
 * first one left. The other tests change a control's state, layout direction or keys pressed and
 * read back properties, signals or painted pixels.
 */
#include "kit_events.h"
#include "kit_motion.h"
#include "support/widget_application.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/work_controls.h"
#include "ui/theme/colours.h"

#include <QHBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>

using namespace plx_ui;
using plx_test::MotionScope;
using plx_test::near;
using plx_theme::Token;

namespace {

// A chip row whose width is known without showing it.
struct ChipRow {
    QWidget host;
    // Owned by host, its parent. Members are initialised in the order of declaration, so host has
    // to stay ahead of it.
    QHBoxLayout* row = new QHBoxLayout(&host);
    DriveChips chips;
    // A width of 0 makes a row whose width cannot be read; the fill then skips fitting and shows
    // the chips without regard to space.
    explicit ChipRow(int width) {
        row->setSpacing(6);
        row->setGeometry(QRect(0, 0, width, 30));
    }
    // Fills the same row and chip list each time, so repeated calls test the update of existing
    // chips and not just their creation.
    DriveChips& fill(const DriveRates& rates, const DriveCounts& counts) {
        return _fill_drive_chips(row, chips, rates, counts);
    }
    QLabel* more() const { return host.findChild<QLabel*>("RunLiveMore"); }
    QStringList visible() const {
        QStringList out;
        // The host is never shown, so isVisible() would be false for every chip; isHidden() tells
        // whether the chip itself is switched off.
        for (const auto& [name, chip] : chips)
            if (!chip->isHidden()) out << name;
        return out;
    }
    // Gives null for a drive that has not been given a chip yet, which differs from a chip that
    // exists but is hidden.
    DriveChip* chip(const QString& drive) const {
        for (const auto& [name, c] : chips)
            if (name == drive) return c;
        return nullptr;
    }
};

}  // namespace

TEST(DriveChips, OrderFittingAndTheMoreLabel) {
    // Room for two 74-pixel chips and the "more" label, not for three chips.
    ChipRow r(2 * DRIVE_CHIP_W + 6 + DRIVE_MORE_W);
    // Larger counts come first. C and D tie at 500 and C wins although it is listed later. The
    // drive without a name is left out in spite of its 900.
    const DriveCounts counts = {{"E", 10}, {"D", 500}, {"", 900}, {"C", 500}};
    r.fill({}, counts);
    EXPECT_EQ(r.visible(), QStringList({"C", "D"}));
    EXPECT_EQ(r.chip("E"), nullptr);   // made only once it shows
    ASSERT_NE(r.more(), nullptr);
    EXPECT_EQ(r.more()->text(), "+1 more");
    EXPECT_EQ(r.more()->toolTip(), "E");
    // Two chips and the label; E has no widget in the row.
    EXPECT_EQ(_row_widget_count(r.row), 3);

    // Wider: every drive shows, the label empties and hides but is kept.
    r.row->setGeometry(QRect(0, 0, 1000, 30));
    QLabel* more = r.more();
    r.fill({}, counts);
    EXPECT_EQ(r.visible(), QStringList({"C", "D", "E"}));
    // The very same label must be reused, so a pointer to it stays good from one fill to the next.
    EXPECT_EQ(r.more(), more);
    EXPECT_TRUE(more->isHidden());
    EXPECT_EQ(more->text(), "");
    EXPECT_EQ(more->toolTip(), "");

    // Never more than five; E falls out and is hidden, not removed.
    r.fill({}, {{"C", 9}, {"D", 8}, {"F", 7}, {"G", 6}, {"H", 5}, {"I", 4}, {"E", 1}});
    EXPECT_EQ(r.visible(), QStringList({"C", "D", "F", "G", "H"}));
    EXPECT_EQ(r.more()->text(), "+2 more");
    EXPECT_EQ(r.more()->toolTip(), "I, E");
}

TEST(DriveChips, OneDriveShowsInANarrowRowAndAnUnreadableWidthSkipsFitting) {
    // Far narrower than a single chip, yet the row must not end up empty.
    ChipRow narrow(10);
    narrow.fill({}, {{"C", 1}});
    EXPECT_EQ(narrow.visible(), QStringList({"C"}));
    ChipRow narrow_many(10);
    narrow_many.fill({}, {{"C", 3}, {"D", 2}});
    EXPECT_EQ(narrow_many.visible(), QStringList({"C"}));   // at least one
    ChipRow unknown(0);
    unknown.fill({}, {{"C", 3}, {"D", 2}, {"E", 1}});
    EXPECT_EQ(unknown.visible(), QStringList({"C", "D", "E"}));
    EXPECT_EQ(_row_widget_count(nullptr), 0);
    DriveChips none;
    // Without a row nothing is made, and comparing addresses shows that the caller's own list
    // comes back, not a copy.
    EXPECT_EQ(&_fill_drive_chips(nullptr, none, {}, {{"C", 1}}), &none);
    EXPECT_TRUE(none.empty());
}

TEST(DriveChips, ClassesAndTheLaggard) {
    struct Row {
        DriveRates rates;
        const char* laggard;   // "" for none
    };
    // A slowest drive is marked only when it falls far enough behind the fastest: against 120, 30
    // is marked and 40.1 is not. It also takes two measured drives and a fastest rate above zero.
    const Row rows[] = {
        {{{"C", 120.0}, {"D", 30.0}}, "D"},
        {{{"C", 120.0}, {"D", 40.1}}, ""},
        {{{"C", 0.0}, {"D", 5.0}}, "C"},
        {{{"C", 0.0}, {"D", 0.0}}, ""},
        {{{"C", 50.0}, {"D", std::nullopt}}, ""},   // one measured drive
        {{{"D", 10.0}, {"C", 10.0}, {"E", 90.0}}, "D"},   // equal minima: the first in the rates
    };
    for (const Row& row : rows) {
        // Width 0 skips fitting, so all three drives get a chip even where a row gives no rate for
        // one of them.
        ChipRow r(0);
        r.fill(row.rates, {{"C", 3}, {"D", 2}, {"E", 1}});
        for (const auto& [name, chip] : r.chips) {
            const bool lag = name == QLatin1String(row.laggard);
            // An unset property also reads as empty text, so "" covers a chip that was never
            // marked.
            const QString want = lag ? "wait" : "";
            EXPECT_EQ(chip->property("drv").toString(), want) << name.toStdString() << " in row " << row.laggard;
            EXPECT_EQ(chip->name_label()->property("drv").toString(), want);
            EXPECT_EQ(chip->class_label()->property("drv").toString(), want);
            EXPECT_EQ(chip->meter()->danger(), lag);
        }
    }
    ChipRow r(0);
    // One drive for each class: 120 is fast, 30 steady, 24.9 slow, and F, which has no rate, gets
    // no bars and a hidden label.
    r.fill({{"C", 120.0}, {"D", 30.0}, {"E", 24.9}, {"F", std::nullopt}}, {{"C", 4}, {"D", 3}, {"E", 2}, {"F", 1}});
    const std::tuple<const char*, int, const char*> classes[] = {
        {"C", 3, "fast"}, {"D", 2, "steady"}, {"E", 1, "slow"}, {"F", 0, ""}};
    for (const auto& [drive, bars, word] : classes) {
        DriveChip* chip = r.chip(drive);
        EXPECT_EQ(chip->meter()->bars(), bars) << drive;
        EXPECT_EQ(chip->class_label()->text(), word) << drive;
        EXPECT_EQ(chip->class_label()->isHidden(), !*word) << drive;
    }
}

TEST(DriveChips, RateTextsInTheTooltip) {
    // 12.34 is shown without decimals and 9.87 with one, as 9.9. A measured zero reads 0.0,
    // whereas a missing rate gets a dash.
    const std::pair<std::optional<double>, const char*> rows[] = {
        {12.34, "C: · 1,234 read · 12 files/s"},
        {9.87, "C: · 1,234 read · 9.9 files/s"},
        {0.0, "C: · 1,234 read · 0.0 files/s"},
        {std::nullopt, "C: · 1,234 read · — files/s"},
    };
    for (const auto& [fps, want] : rows) {
        DriveChip chip("C:");
        chip.set_rate(fps, 1234);
        EXPECT_EQ(chip.toolTip(), QString::fromUtf8(want));
        EXPECT_EQ(chip.width(), chip.sizeHint().width());   // follows its text
    }
}

TEST(SetSplit, VerbTooltipsSoloAndDirection) {
    SetSplit split;
    EXPECT_EQ(split.action(), "clean");
    EXPECT_EQ(split.more_button()->text(), "▾");
    EXPECT_EQ(split.more_button()->toolTip(), "The rest of this set’s actions");
    EXPECT_EQ(split.main_button()->property("dir").toString(), "ltr");

    split.set_verb("compare", "Compare", "primary");
    EXPECT_EQ(split.action(), "compare");
    EXPECT_EQ(split.main_button()->text(), "Compare");
    EXPECT_EQ(split.main_button()->toolTip(), "Open side-by-side comparison to choose which to keep (Ctrl + D)");
    // The casts give the braced list a single element type, as the widgets are of different
    // classes. All of them carry the verb's look, not just the main button.
    for (QWidget* w : {static_cast<QWidget*>(&split), static_cast<QWidget*>(split.main_button()),
                       static_cast<QWidget*>(split.more_button())})
        EXPECT_EQ(w->property("verb").toString(), "primary");

    // The tooltip is the action's sentence with its shortcut in brackets, if it has one: "clean"
    // ends in (X), "delete" has no key.
    const std::pair<const char*, const char*> tips[] = {
        {"clean", "Keep the best copy and immediately remove the rest (X)"},
        {"keepbest", "Mark the best copy as KEEP and the rest for deletion (does not delete yet) (Shift + K)"},
        {"delete", "Remove this file — it has no other copy in the results"},
        {"scan", ""},   // no tooltip of its own, even with a key
    };
    for (const auto& [action, tip] : tips) {
        split.set_verb(action, "Go", "danger");
        EXPECT_EQ(split.main_button()->toolTip(), QString::fromUtf8(tip)) << action;
    }

    // A tooltip passed in replaces the one that belongs to the action, here to say why the button
    // is disabled.
    split.set_verb("clean", "Clean", "danger", false, "Nothing to remove");
    EXPECT_EQ(split.main_button()->toolTip(), "Nothing to remove");
    EXPECT_FALSE(split.main_button()->isEnabled());
    EXPECT_TRUE(split.more_button()->isEnabled());   // the main button only

    split.set_solo();
    EXPECT_TRUE(split.more_button()->isHidden());
    EXPECT_EQ(split.main_button()->property("solo").toString(), "true");
    split.set_solo(false);
    EXPECT_FALSE(split.more_button()->isHidden());
    EXPECT_EQ(split.main_button()->property("solo").toString(), "false");

    // Only the direction changes here; both buttons must update their "dir" text without another
    // call to the control.
    split.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(split.main_button()->property("dir").toString(), "rtl");
    EXPECT_EQ(split.more_button()->property("dir").toString(), "rtl");
}

TEST(ChipBody, DeleteAndBackspaceAskForRemovalOnceSpaceStillClicks) {
    ChipBody chip("Photos");
    int removed = 0;
    int clicked = 0;
    QObject::connect(&chip, &ChipBody::removeRequested, [&] { ++removed; });
    QObject::connect(&chip, &QPushButton::clicked, [&] { ++clicked; });
    for (int key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        // Only a press is sent, with no release, so removal must be asked for on the press itself.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&chip, &press);
        EXPECT_TRUE(press.isAccepted());
    }
    EXPECT_EQ(removed, 2);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QApplication::sendEvent(&chip, &other);
    EXPECT_FALSE(other.isAccepted());   // goes on to the parent
    // Keys other than the two for removal must still reach QPushButton, which turns Space into a
    // click.
    plx_test::press_key(&chip, Qt::Key_Space);
    EXPECT_EQ(clicked, 1);
    EXPECT_EQ(removed, 2);
}

namespace {

// grab() paints the widget into a pixmap without showing it, so single pixels can be read back.
QImage band_shot(ProgressBand& band) { return band.grab().toImage(); }

}  // namespace

TEST(ProgressBand, FillsKeepsTheFractionMirrorsAndHatches) {
    ProgressBand band;
    band.resize(200, 1);
    EXPECT_EQ(band.height(), 1);
    band.set_state("work", 0.5);
    EXPECT_EQ(band.height(), 3);
    band.resize(200, 3);
    const QColor accent(_pal(Token::accent));
    const QColor track(_pal(Token::hover));
    QImage shot = band_shot(band);
    // Half of 200 pixels is 100, so 99 is the last filled pixel and 100 the first of the track.
    // Row 1 is the middle of the three.
    EXPECT_TRUE(near(shot.pixelColor(99, 1), accent));
    EXPECT_TRUE(near(shot.pixelColor(100, 1), track));

    band.set_state("work");   // no fraction: it stays
    EXPECT_EQ(band.state(), std::make_pair(QString("work"), 0.5));
    // Fractions above 1 are cut to 1.0 when stored, not just when painted.
    band.set_state("work", 7.0);
    EXPECT_EQ(band.state().second, 1.0);
    band.set_state("work", std::nan(""));   // not a number: the fraction stays
    EXPECT_EQ(band.state().second, 1.0);
    band.set_state("danger", 0.25);
    shot = band_shot(band);
    // A quarter of 200 is 50: pixels 0 to 49 are filled, now in the danger colour.
    EXPECT_TRUE(near(shot.pixelColor(49, 1), QColor(_pal(Token::delete_))));
    EXPECT_TRUE(near(shot.pixelColor(50, 1), track));

    band.setLayoutDirection(Qt::RightToLeft);
    shot = band_shot(band);
    // Mirrored, the same 50 pixels are 150 to 199, so 149 is the nearest one of the track.
    EXPECT_TRUE(near(shot.pixelColor(150, 1), QColor(_pal(Token::delete_))));   // grows from the right
    EXPECT_TRUE(near(shot.pixelColor(149, 1), track));
    band.setLayoutDirection(Qt::LeftToRight);

    // Paused: stripes 5 wide every 10, slanted, the first 3 pixels before the start.
    band.set_state("hold", 0.5);
    shot = band_shot(band);
    // The samples lie 5 apart, half the period of 10, so they must alternate: 5 and 15 on a
    // stripe, 10 and 20 in a gap.
    EXPECT_TRUE(near(shot.pixelColor(5, 1), accent));
    EXPECT_TRUE(near(shot.pixelColor(10, 1), track));
    EXPECT_TRUE(near(shot.pixelColor(15, 1), accent));
    EXPECT_TRUE(near(shot.pixelColor(20, 1), track));
    EXPECT_TRUE(near(shot.pixelColor(150, 1), track));   // beyond the fill: the track alone

    band.set_state("", 0.9);
    // With no state the band shrinks back to 1 pixel, but the fraction given is still stored.
    EXPECT_EQ(band.height(), 1);
    EXPECT_EQ(band.state(), std::make_pair(QString(), 0.9));
}
