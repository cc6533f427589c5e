/*
 * Reads back widget state and painted pixels to check a four-step progress rail, its percent text,
 * a small stack of picture tiles and the colour wash behind them. The rail tests start from
 * four_steps(), move the rail with set_phase and set_fraction, and then inspect the dot, labels,
 * connecting line and mini bar that each Step exposes. What a dot paints is judged by alpha at
 * fixed ring points, what a tile shows by its pixmap's cache key. None of the widgets is put on
 * screen.
 */
#include "i18n/i18n.h"
#include "kit_motion.h"
#include "support/widget_application.h"
#include "ui/kit/step_rail.h"
#include "ui/theme/colours.h"
#include "ui/theme/live_palette.h"

#include <QBoxLayout>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plx_ui;
using plx_test::near;
using plx_theme::Token;

namespace {

// The rail has no parent, so the caller owns it; the tests hold it in a unique_ptr. The second
// string of each pair is a translation key, and the title shows its tr() text.
KitStepRail* four_steps() {
    return new KitStepRail({{QStringLiteral("folder"), "step_walk"},
                            {QStringLiteral("search"), "step_hash"},
                            {QStringLiteral("sparkles"), "step_group"},
                            {QStringLiteral("shield"), "step_verify"}});
}

// The mini bar is a horizontal layout whose first stretch is the filled part in thousandths: a
// fraction of 0.304 gives 304. The cast is unchecked, so the bar must keep a QHBoxLayout.
int fill_share(const KitStepRail::Step& step) { return static_cast<QHBoxLayout*>(step.mini->layout())->stretch(0); }

// The alpha of the dot's own paint at a point of its ring (the disc sits
// inside the ring, so these points show only the ring).
int ring_alpha(RunStepDot* dot, int x, int y) { return plx_test::paint_alone(*dot).pixelColor(x, y).alpha(); }
// Pairs of x and y at twelve, three and nine o'clock. An arc that runs clockwise from the top to
// one half has passed RIGHT but not LEFT.
constexpr int TOP[] = {17, 1}, RIGHT[] = {32, 17}, LEFT[] = {1, 17};

}  // namespace

TEST(PctText, TruncatesCapsAndRefusesWhatIsNoNumber) {
    struct Row {
        QVariant in;
        const char* want;
    };
    // Percentages are cut, not rounded: 0.376 gives 37% and 0.999 gives 99%, so 100% appears only
    // from 1.0 up. Infinity is capped like 1.7, while negative numbers and NaN give no text.
    // Numeric strings count, with blanks around them ignored; a list does not, even if its one
    // entry is a number.
    const Row rows[] = {
        {0.376, "37%"},
        {0.004, "0%"},
        {1.0, "100%"},
        {1.7, "100%"},
        {std::numeric_limits<double>::infinity(), "100%"},
        {0, "0%"},
        {-0.1, ""},
        {std::nan(""), ""},
        {QStringLiteral("0.5"), "50%"},
        {QStringLiteral(" 0.999 "), "99%"},
        {QStringLiteral("half"), ""},
        {QStringLiteral(""), ""},
        {QVariant(), ""},
        {QStringList{QStringLiteral("0.5")}, ""},
    };
    for (const Row& r : rows) EXPECT_EQ(_pct_text(r.in), QString::fromLatin1(r.want)) << r.in.toString().toStdString();
}

TEST(KitStepRail, PhaseBeforeAnyStepAtOneAndAfterTheLast) {
    std::unique_ptr<KitStepRail> rail(four_steps());
    const auto& steps = rail->steps();
    // Stops the test here on a wrong count, because the lines below index the steps without a
    // check.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[3].line, nullptr);
    EXPECT_EQ(steps[0].title->text(), plx_i18n::tr("step_walk"));

    struct Row {
        int phase;
        const char* states[4];
        const char* lines[3];
        int mini;   // the step whose bar shows, or -1
    };
    // Phase 1 means step 0 is done and the line after it is on, step 1 is current and shows its
    // bar, and the rest is blank. Phase 4 equals the number of steps, so all are done and no bar
    // is left.
    const Row rows[] = {
        {-1, {"", "", "", ""}, {"false", "false", "false"}, -1},
        {1, {"done", "now", "", ""}, {"true", "false", "false"}, 1},
        {4, {"done", "done", "done", "done"}, {"true", "true", "true"}, -1},
    };
    // One rail goes through all the rows, so each row also proves that the marks of the phase
    // before it were taken back.
    for (const Row& r : rows) {
        rail->set_phase(r.phase, 0.5);
        for (int i = 0; i < 4; ++i) {
            const auto& s = steps[std::size_t(i)];
            const QString want = QString::fromLatin1(r.states[i]);
            EXPECT_EQ(s.dot->state(), want) << r.phase << " step " << i;
            // A property that was never set also reads as an empty string here, so a blank state
            // may be either unset or empty.
            EXPECT_EQ(s.dot->disc()->property("state").toString(), want);
            EXPECT_FALSE(s.dot->property("state").isValid()) << "the dot itself carries no state";
            EXPECT_EQ(s.title->property("state").toString(), want);
            EXPECT_EQ(s.detail->property("state").toString(), want);
            // The last step has no line; the check also keeps index 3 from being read out of an
            // array of three.
            if (s.line) EXPECT_EQ(s.line->property("on").toString(), QString::fromLatin1(r.lines[i]));
            // isHidden() tells the bar's own flag. The rail is never shown, so isVisible() would
            // be false for every bar.
            EXPECT_EQ(!s.mini->isHidden(), i == r.mini) << r.phase << " step " << i;
        }
    }
    // A done step shows its check, whatever fraction it kept.
    EXPECT_TRUE(steps[1].dot->disc()->text().isEmpty());
    EXPECT_FALSE(steps[1].dot->disc()->pixmap().isNull());
}

TEST(KitStepRail, CurrentStepRingsItsPercentOnlyAboveZeroAndOnlyWhileCurrent) {
    std::unique_ptr<KitStepRail> rail(four_steps());
    RunStepDot* dot = rail->steps()[0].dot;

    rail->set_phase(0, 0.0);
    EXPECT_TRUE(dot->disc()->text().isEmpty());
    EXPECT_FALSE(dot->disc()->pixmap().isNull()) << "the icon in the accent ink";
    // Track readings stay below 110 and arc readings exceed 180. The gap tells the two apart
    // without tying the test to exact colours.
    const int track = ring_alpha(dot, TOP[0], TOP[1]);
    EXPECT_GT(track, 20) << "the bare track";
    EXPECT_LT(track, 110);

    rail->set_fraction(0, 0.5);
    EXPECT_EQ(dot->disc()->text(), QStringLiteral("50%"));
    EXPECT_TRUE(dot->disc()->pixmap().isNull());
    EXPECT_GT(ring_alpha(dot, RIGHT[0], RIGHT[1]), 180) << "the arc runs clockwise from the top";
    EXPECT_LT(ring_alpha(dot, LEFT[0], LEFT[1]), 110);

    struct Row {
        double fraction;
        const char* text;   // "" for the icon
        double kept;
    };
    // The kept fraction is clamped to 0..1 and NaN becomes 0; a result of 0 brings the icon back
    // in place of the text.
    const Row rows[] = {{1.4, "100%", 1.0}, {-0.2, "", 0.0}, {std::nan(""), "", 0.0}, {0.376, "37%", 0.376}};
    for (const Row& r : rows) {
        rail->set_fraction(0, r.fraction);
        EXPECT_EQ(dot->disc()->text(), QString::fromLatin1(r.text)) << r.fraction;
        EXPECT_DOUBLE_EQ(dot->fraction(), r.kept);
    }
    rail->set_fraction(0, 1.0);
    EXPECT_GT(ring_alpha(dot, LEFT[0], LEFT[1]), 180) << "a full ring";

    // Step 0 still holds the fraction 1.0 at this point, so the missing ring comes from its state
    // and not from an empty arc.
    rail->set_phase(1);
    EXPECT_EQ(ring_alpha(dot, LEFT[0], LEFT[1]), 0) << "a done step paints no ring";
    EXPECT_EQ(ring_alpha(rail->steps()[2].dot, LEFT[0], LEFT[1]), 0);
}

TEST(KitStepRail, SmallMoveLeavesTheDotButMovesTheMiniBar) {
    std::unique_ptr<KitStepRail> rail(four_steps());
    const auto& step = rail->steps()[1];
    rail->set_phase(1, 0.3);
    EXPECT_EQ(fill_share(step), 300);
    // The dot ignores a move of 0.004 and keeps 0.3, whereas the later move to 0.316 reaches it.
    // The bar follows both, which is why the two are checked separately.
    rail->set_fraction(1, 0.304);
    EXPECT_EQ(step.dot->disc()->text(), QStringLiteral("30%"));
    EXPECT_DOUBLE_EQ(step.dot->fraction(), 0.3);
    EXPECT_EQ(fill_share(step), 304);
    rail->set_fraction(1, 0.316);
    EXPECT_EQ(step.dot->disc()->text(), QStringLiteral("31%"));
    // Clamped to 1.0: the fill takes all 1000 parts and the remainder gets a stretch of 0.
    rail->set_fraction(1, 7.0);
    EXPECT_EQ(fill_share(step), 1000);
    EXPECT_EQ(static_cast<QHBoxLayout*>(step.mini->layout())->stretch(1), 0);

    // Out of range: nothing moves, nothing breaks.
    rail->set_fraction(9, 0.5)->set_detail(-1, QStringLiteral("x"))->set_title(4, QStringLiteral("x"));
    rail->set_detail(2, QStringLiteral("<b>a.jpg</b>"))->set_title(1, QStringLiteral("Reading each file"));
    // Plain text keeps angle brackets in a detail from being read as markup.
    EXPECT_EQ(rail->steps()[2].detail->textFormat(), Qt::PlainText);
    EXPECT_EQ(rail->steps()[1].title->text(), QStringLiteral("Reading each file"));
    EXPECT_EQ(step.mini->isHidden(), false) << "set_fraction leaves the bar's visibility";
}

TEST(KitSetMini, TilesForTheCountAndTheFullCountInTheLabel) {
    struct Row {
        int count;
        int tiles;
    };
    // The number of tiles is the count held within 1 to 3, so 7 gives three and -4 gives one. The
    // label prints the count as it came in, even when negative.
    for (const Row r : {Row{0, 1}, Row{1, 1}, Row{2, 2}, Row{3, 3}, Row{7, 3}, Row{-4, 1}}) {
        KitSetMini mini(5, r.count, {QStringLiteral("/a.jpg")});
        ASSERT_EQ(static_cast<int>(mini.tiles().size()), r.tiles) << r.count;
        EXPECT_EQ(mini.count_label()->text(), QStringLiteral("\u00D7%1").arg(r.count));
        EXPECT_EQ(mini.tiles()[0]->property("plx_path").toString(), QStringLiteral("/a.jpg"));
        for (std::size_t i = 1; i < mini.tiles().size(); ++i)
            EXPECT_EQ(mini.tiles()[i]->property("plx_path").toString(), QString()) << "fewer paths than tiles";
    }
}

TEST(KitSetMini, ThumbsGoToEveryTileWaitingForThatExactPath) {
    KitSetMini mini(0, 3, {QStringLiteral("/p/a.jpg"), QStringLiteral("/p/b.jpg"), QStringLiteral("/p/a.jpg")});
    // A pixmap's cache key changes when another pixmap takes its place, so comparing the lists
    // shows which tiles were replaced.
    const auto keys = [&] {
        std::vector<qint64> out;
        for (QLabel* t : mini.tiles()) out.push_back(t->pixmap().cacheKey());
        return out;
    };
    QPixmap thumb(24, 24);
    thumb.fill(Qt::red);
    const auto before = keys();
    mini.set_thumb(QStringLiteral("/p/A.jpg"), thumb);
    mini.set_thumb(QStringLiteral("/p/c.jpg"), thumb);
    mini.set_thumb(QStringLiteral("/p/b.jpg"), QPixmap());
    EXPECT_EQ(keys(), before) << "unknown paths (case counts) and null pixmaps change nothing";

    // Tiles 0 and 2 wait for the same path and must both change; tile 1 waits for another and must
    // not.
    mini.set_thumb(QStringLiteral("/p/a.jpg"), thumb);
    const auto after = keys();
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_NE(after[2], before[2]);
    const QImage shown = mini.tiles()[0]->pixmap().toImage();
    EXPECT_EQ(shown.pixelColor(12, 12), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0) << "corners rounded";
    EXPECT_EQ(KitSetMini::thumb_radius(), 6);

    // Tiles without a path wait for no file.
    KitSetMini bare(0, 2);
    const qint64 bare_key = bare.tiles()[0]->pixmap().cacheKey();
    bare.set_thumb(QString(), thumb);
    EXPECT_EQ(bare.tiles()[0]->pixmap().cacheKey(), bare_key);
}

TEST(WashPixmap, SeedPicksTheRoleColourWithANonNegativeRemainder) {
    // The expected colours are read from the active palette, so it has to be set before they are
    // computed.
    plx_theme::apply_palette(plx_theme::make_dark());
    const QString plate = _pal(Token::plate);
    const QString want[] = {_pal(Token::accent), plx_theme::_blend(_pal(Token::accent2), plate, 0.3),
                            plx_theme::_blend(_pal(Token::keep), plate, 0.58)};
    constexpr int SIZE = 240;
    for (long long seed : {0LL, 1LL, 2LL}) {
        const QImage img = _wash_pixmap(seed, SIZE).toImage();
        // The wash runs from the role colour at the top left to the plate colour at the bottom
        // right. Points a few pixels inside avoid the rounded corners, and the tolerance of 6
        // covers the gradient's small progress there.
        EXPECT_TRUE(near(img.pixelColor(3, 3), QColor(want[seed]), 6)) << seed;
        EXPECT_TRUE(near(img.pixelColor(SIZE - 4, SIZE - 4), QColor(plate), 6)) << seed;
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0) << "rounded corner";
    }
    EXPECT_EQ(_wash_pixmap(3, 24).toImage(), _wash_pixmap(0, 24).toImage());
    // In C++ -1 % 3 is -1, which would be no valid index; the seed has to wrap to 2 instead.
    EXPECT_EQ(_wash_pixmap(-1, 24).toImage(), _wash_pixmap(2, 24).toImage());
    EXPECT_NE(_wash_pixmap(1, 24).toImage(), _wash_pixmap(0, 24).toImage());
    EXPECT_EQ(_wash_pixmap(7, 24).size(), QSize(24, 24));
}
