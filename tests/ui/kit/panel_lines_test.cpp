/*
 * Covers the bars and lines of the panel, from the numbers given to what a widget then reports.
 * Fractions become fills in thousandths and weights become integer layout stretches, so many
 * checks are tables of input and expected integers. The line and pair tests send key and mouse
 * events straight to the widget and count its signals before and after make_clickable(). The
 * folder bar combines both sides: plain-text labels and a fill.
 */
#include "kit_events.h"
#include "support/widget_application.h"
#include "ui/kit/labels.h"
#include "ui/kit/panel_lines.h"

#include <QFrame>
#include <QPushButton>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace plx_ui;

namespace {

using Stretches = std::vector<std::pair<QString, int>>;

// Reads the stretches in segment order, so a whole bar can be compared with one list.
std::vector<int> weights_of(const PanelBar& bar) {
    std::vector<int> out;
    for (int i = 0; i < bar.segments(); ++i) out.push_back(bar.weight_of(i));
    return out;
}

}  // namespace

TEST(PanelBar, SegmentsFractionsAndWeights) {
    EXPECT_EQ(PanelBar(0).segments(), 1);
    // A count below one is raised to one, so a bar has at least one segment.
    EXPECT_EQ(PanelBar(-3).segments(), 1);
    EXPECT_EQ(PanelBar(3).segments(), 3);

    struct Fill {
        std::optional<double> frac;
        int index;
        int fill;   // thousandths of segment 0
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Fill fills[] = {
        {0.25, 0, 250}, {1.7, 0, 1000}, {-0.2, 0, 0}, {std::nullopt, 0, 0}, {nan, 0, 0},
        {0.0625, 0, 62},   // 62.5 thousandths: halves to even
        {0.4, 5, PanelBar::FULL},   // no segment 5: segment 0 as built, full
    };
    // Each case gets a new bar, so no fill is left over from the one before. 1.7 and -0.2 are held
    // to the range 0 to 1, giving 1000 and 0; no fraction and NaN both give 0.
    for (const Fill& f : fills) {
        PanelBar bar;
        bar.set_fraction(f.frac, f.index);
        // The -1 only marks a missing fraction in the failure message.
        EXPECT_EQ(bar.fill_of(0), f.fill) << (f.frac ? *f.frac : -1) << " at " << f.index;
    }

    struct Weights {
        std::vector<std::optional<double>> given;
        std::vector<int> stretches;
    };
    // Weights are cut to whole numbers and negatives become 0, so 2.9 and -4 give 2 and 0. With
    // nothing left to share, each segment gets 1. The large pair sums to 8e12 and is scaled to a
    // total of 100,000: 6/8 of it is 75,000 and 2/8 is 25,000.
    const Weights weights[] = {
        {{3, 1}, {3, 1}},
        {{0, 0}, {1, 1}},
        {{}, {1, 1}},
        {{2.9, -4}, {2, 0}},
        {{std::nullopt, 5}, {0, 5}},
        {{7, 1, 9}, {7, 1}},   // only as many as there are segments
        {{6e12, 2e12}, {75'000, 25'000}},   // byte-sized weights: held to a total a layout can sum
    };
    for (const Weights& w : weights) {
        PanelBar bar(2);
        // Fills of 100 and 200 come first, so the checks below prove that set_weights() makes both
        // segments full again, even for an empty list.
        bar.set_fraction(0.1, 0)->set_fraction(0.2, 1);
        bar.set_weights(w.given);
        EXPECT_EQ(weights_of(bar), w.stretches);
        EXPECT_EQ(bar.fill_of(0), PanelBar::FULL);
        EXPECT_EQ(bar.fill_of(1), PanelBar::FULL);
    }

    // Beyond the weights given a segment keeps its stretch and fill.
    PanelBar three(3);
    three.set_fraction(0.5, 2);
    three.set_weights({4});
    EXPECT_EQ(weights_of(three), (std::vector<int>{4, 1, 1}));
    EXPECT_EQ(three.fill_of(2), 500);
}

TEST(PanelBar, HotMarksOneFill) {
    PanelBar bar(2);
    // There is no segment 9: the second call must change nothing and not fail.
    bar.set_hot(true, 1)->set_hot(true, 9);
    EXPECT_EQ(bar.fill(1)->property("hot").toString(), QStringLiteral("true"));
    EXPECT_FALSE(bar.fill(0)->property("hot").isValid());
    bar.set_hot(false, 1);
    // toString() gives an empty string for a cleared property and for one never set, so this shows
    // only that "true" is gone.
    EXPECT_EQ(bar.fill(1)->property("hot").toString(), QString());
}

TEST(PanelMiniBar, WeightsScaleAndClamp) {
    struct Case {
        const char* name;
        PanelMiniBar::Weights given;
        Stretches segments;
    };
    // Segment numbers run from 1 to 5 and are held to that range, so 9 becomes "5" and 0 becomes
    // "1". Weights above a total of 100,000 are scaled down: 999,999 and 1 out of a million become
    // 99,999.9, cut to 99,999, and 0.1, raised to 1 so that the segment does not vanish.
    const Case cases[] = {
        {"none", {}, {}},
        {"zero_dropped_seg_clamped", {{1, 2}, {4, 0}, {9, 3}}, {{"1", 2}, {"5", 3}}},
        {"null_and_negative_dropped", {{2, std::nullopt}, {3, -5}, {0, 1.9}}, {{"1", 1}}},
        {"scaled_to_a_tenth", {{1, 600'000}, {2, 400'000}}, {{"1", 60'000}, {"2", 40'000}}},
        {"tiny_keeps_one", {{1, 999'999}, {2, 1}}, {{"1", 99'999}, {"2", 1}}},
    };
    for (const Case& c : cases) {
        PanelMiniBar bar;
        // The property does not exist until the first set_weights(), which then sets it either
        // way.
        EXPECT_FALSE(bar.property("empty").isValid());
        bar.set_weights(c.given);
        EXPECT_EQ(bar.segment_stretches(), c.segments) << c.name;
        EXPECT_EQ(bar.property("empty").toString(), c.segments.empty() ? QStringLiteral("true") : QString()) << c.name;
    }
    PanelMiniBar bar;
    EXPECT_EQ(bar.size(), QSize(PanelMiniBar::W, PanelMiniBar::H));
    bar.set_weights({{1, 1}, {2, 1}});
    bar.set_weights({{3, 4}});   // rebuilt, not added to
    EXPECT_EQ(bar.segment_stretches(), (Stretches{{"3", 4}}));
}

TEST(PanelLine, KeysAndPressesOnlyOnceClickable) {
    PanelLine line(QStringLiteral("Sets"), QStringLiteral("12"));
    int clicks = 0;
    QObject::connect(&line, &PanelLine::clicked, [&] { ++clicks; });
    // Neither the key nor the press may count yet, and the line must stay out of the tab order.
    plx_test::press_key(&line, Qt::Key_Space);
    plx_test::click(&line);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(line.focusPolicy(), Qt::NoFocus);

    line.make_clickable();
    EXPECT_EQ(line.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(line.cursor().shape(), Qt::PointingHandCursor);
    plx_test::press_key(&line, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    plx_test::press_key(&line, Qt::Key_A);
    plx_test::click(&line, Qt::RightButton);
    // Another key and the right button leave the count at the one click from Return.
    EXPECT_EQ(clicks, 1);
    plx_test::click(&line);
    EXPECT_EQ(clicks, 2);
    line.set_value(QString());
    EXPECT_EQ(line.value_label()->text(), QString());
}

TEST(PanelPair, ActionShownOnlyWithTextAndPressesClickTheRow) {
    PanelPair pair(QStringLiteral("IMG_2041.jpg"));
    EXPECT_TRUE(pair.action_button()->isHidden());
    pair.set_action(QStringLiteral("\u2715"));
    EXPECT_FALSE(pair.action_button()->isHidden());
    pair.set_action(QString());
    EXPECT_TRUE(pair.action_button()->isHidden());

    int clicks = 0, acted = 0;
    QObject::connect(&pair, &PanelPair::clicked, [&] { ++clicks; });
    QObject::connect(&pair, &PanelPair::acted, [&] { ++acted; });
    plx_test::click(&pair);   // every left press, clickable or not
    plx_test::press_key(&pair, Qt::Key_Space);   // keys only once clickable
    EXPECT_EQ(clicks, 1);
    pair.make_clickable();
    plx_test::press_key(&pair, Qt::Key_Enter);
    EXPECT_EQ(clicks, 2);
    pair.set_action(QStringLiteral("Undo"));
    pair.action_button()->click();
    EXPECT_EQ(acted, 1);
    // Pressing the button inside the row reports only `acted`; the row must not count it as a
    // click of its own.
    EXPECT_EQ(clicks, 2);
}

TEST(PanelFolderBar, NamesWithMarkupCharactersShowAsWritten) {
    const QString name = QStringLiteral("D:/Photos/<b>Tom & Jerry</b>");
    PanelFolderBar bar(name, QStringLiteral("3.2 GB"), 0.4);
    auto* shown = bar.name_label();
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown->text(), name);
    EXPECT_EQ(bar.bar()->fill_of(0), 400);
    // The tooltip reads back as the same characters, not as markup.
    QTextDocument doc;
    doc.setHtml(shown->toolTip());
    EXPECT_EQ(doc.toPlainText(), name);

    // 2.0 is held to a full bar, as in set_fraction().
    bar.set_row(QStringLiteral("C:/a"), QStringLiteral("1 KB"), 2.0);
    EXPECT_EQ(bar.size_label()->text(), QStringLiteral("1 KB"));
    EXPECT_EQ(bar.bar()->fill_of(0), PanelBar::FULL);
    // This path has no characters to escape, so the tooltip can be compared directly.
    EXPECT_EQ(shown->toolTip(), QStringLiteral("C:/a"));
}
